// The collection engine: the index of a view, folder or the design notes, built in
// memory from the design and the documents, and read by navigation codes and keys.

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
namespace {

using view::StoredItem;

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr std::uint16_t kMaxLevel = 31;  // positions hold 32 ordinals
constexpr std::size_t kMaxBuffer = 65535;
constexpr char kNotCategorized[] = "(Not Categorized)";

std::uint16_t u16At(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}

void putU16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void putU32(std::string& out, std::uint32_t v) {
    putU16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    putU16(out, static_cast<std::uint16_t>(v >> 16));
}

std::string typed(std::uint16_t type, const std::string& data) {
    std::string out;
    putU16(out, type);
    return out + data;
}

const std::string& emptyText() {
    static const std::string e = typed(0x0500, {});
    return e;
}

std::uint64_t nextSerial() {
    static std::uint64_t serial = 0;
    return ++serial;
}

// One count for every index of the process, so that an index built anew never repeats
// the count of the one it replaces.
std::uint32_t nextChangeCount() {
    static std::uint32_t count = 0;
    if (++count == 0) ++count;
    return count;
}

// ---- change log: every write of notes, items or folder contents on a connection adds
// the note's ID, so that an index knows that it is stale and which documents changed ----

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

constexpr std::size_t kLogKeep = std::size_t{1} << 20;

void logChange(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    auto* log = static_cast<ChangeLog*>(sqlite3_user_data(ctx));
    if (log->ids.size() >= kLogKeep) {
        std::size_t drop = log->ids.size() / 2;
        log->ids.erase(log->ids.begin(), log->ids.begin() + static_cast<std::ptrdiff_t>(drop));
        log->base += drop;
    }
    log->ids.push_back(argc > 0 ? static_cast<std::uint32_t>(sqlite3_value_int64(argv[0])) : 0);
}

void dropLog(void* p) { delete static_cast<ChangeLog*>(p); }

const ChangeLog* watch(sqlite3* conn) {
    static std::map<sqlite3*, ChangeLog*> logs;
    {
        Statement has(conn, "SELECT 1 FROM sqlite_temp_master WHERE type = 'trigger' AND name = 'zph_watch_note_ins'");
        auto it = logs.find(conn);
        if (has.step() == SQLITE_ROW && it != logs.end()) return it->second;
    }
    // The triggers must outlive any rollback of the updates still open.
    if (commitOpenWrite(conn)) return nullptr;
    auto* log = new ChangeLog;
    if (sqlite3_create_function_v2(conn, "zph_changed", 1, SQLITE_UTF8, log, &logChange, nullptr, nullptr, &dropLog) !=
        SQLITE_OK)
        return nullptr;  // the connection freed the log
    static const char* const kTriggers[][3] = {
        {"zph_watch_note_ins", "AFTER INSERT ON main.note", "NEW.note_id"},
        {"zph_watch_note_del", "AFTER DELETE ON main.note", "OLD.note_id"},
        {"zph_watch_note_upd", "AFTER UPDATE OF class, deleted, modified, unid ON main.note", "NEW.note_id"},
        {"zph_watch_item_ins", "AFTER INSERT ON main.item", "NEW.note_id"},
        {"zph_watch_item_del", "AFTER DELETE ON main.item", "OLD.note_id"},
        {"zph_watch_item_upd", "AFTER UPDATE ON main.item", "NEW.note_id"},
        {"zph_watch_member_ins", "AFTER INSERT ON main.folder_member", "NEW.note_id"},
        {"zph_watch_member_del", "AFTER DELETE ON main.folder_member", "OLD.note_id"},
    };
    for (const auto& t : kTriggers) {
        std::string sql = std::string("CREATE TEMP TRIGGER IF NOT EXISTS ") + t[0] + " " + t[1] +
                          " BEGIN SELECT zph_changed(" + t[2] + "); END";
        if (sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return nullptr;
    }
    logs[conn] = log;
    return log;
}

// ---- values and sort keys ----

struct Key {
    std::uint8_t rank = 0;  // 0 empty, 1 number, 2 time, 3 text
    double num = 0;
    std::uint64_t time = 0;
    std::string text;
};

// Numbers in a total order: NaN after every number and equal to itself, so that sorting
// and the kept order's searches see one order (0 and -0 are equal already).
int compareNumbers(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) == std::isnan(b) ? 0 : (std::isnan(a) ? 1 : -1);
    return a < b ? -1 : (a > b ? 1 : 0);
}

int compareKeys(const Key& a, const Key& b) {
    if (a.rank != b.rank) return a.rank < b.rank ? -1 : 1;
    switch (a.rank) {
        case 1: return compareNumbers(a.num, b.num);
        case 2: return a.time < b.time ? -1 : (a.time > b.time ? 1 : 0);
        case 3: return a.text.compare(b.text) < 0 ? -1 : (a.text == b.text ? 0 : 1);
        default: return 0;
    }
}

struct SortSpec {
    std::size_t column = 0;
    bool descending = false;
    bool caseSensitive = false;
    bool accentSensitive = false;
};

std::string fold(const std::string& text, bool caseSensitive, bool accentSensitive) {
    std::string s = text;
    for (std::uint16_t mode : {std::uint16_t(5), std::uint16_t(4)}) {
        if ((mode == 5 && caseSensitive) || (mode == 4 && accentSensitive) || s.empty()) continue;
        std::size_t in = std::min<std::size_t>(s.size(), 65534);
        std::string out(std::min<std::size_t>(4 * in + 16, 65535), '\0');
        std::uint16_t n = zphTranslate(mode, s.data(), static_cast<std::uint16_t>(in), out.data(),
                                       static_cast<std::uint16_t>(out.size()));
        out.resize(n);
        s = out;
    }
    return s;
}

// One typed value and its entries, as sort keys and as values of their own.
struct Parsed {
    std::vector<Key> keys;
    std::vector<std::string> raws;  // each entry as a single typed value
};

Parsed parseValue(const std::string& raw, bool caseSensitive, bool accentSensitive) {
    Parsed p;
    if (raw.size() < 2) return p;
    std::uint16_t type = u16At(raw, 0);
    std::string data = raw.substr(2);
    auto number = [&](double d) {
        // One key, and so one category, for 0 and -0 and for every NaN.
        if (d == 0) d = 0.0;
        if (std::isnan(d)) d = std::numeric_limits<double>::quiet_NaN();
        Key k;
        k.rank = 1;
        k.num = d;
        p.keys.push_back(k);
        std::string r;
        putU16(r, 0x0300);
        r.append(reinterpret_cast<const char*>(&d), 8);
        p.raws.push_back(r);
    };
    auto time = [&](const char* at) {
        ZTIME t;
        std::memcpy(&t, at, 8);
        Key k;
        k.rank = 2;
        k.time = (static_cast<std::uint64_t>(t.date) << 32) | t.time;
        p.keys.push_back(k);
        p.raws.push_back(typed(0x0400, std::string(at, 8)));
    };
    switch (type) {
        case 0x0300:
            if (data.size() >= 8) {
                double d;
                std::memcpy(&d, data.data(), 8);
                number(d);
            }
            break;
        case 0x0301:
            if (data.size() >= 4) {
                std::size_t n = u16At(data, 0);
                for (std::size_t i = 0; i < n && 4 + 8 * (i + 1) <= data.size(); ++i) {
                    double d;
                    std::memcpy(&d, data.data() + 4 + 8 * i, 8);
                    number(d);
                }
            }
            break;
        case 0x0400:
            if (data.size() >= 8) time(data.data());
            break;
        case 0x0401:
            if (data.size() >= 4) {
                std::size_t n = u16At(data, 0);
                for (std::size_t i = 0; i < n && 4 + 8 * (i + 1) <= data.size(); ++i) time(data.data() + 4 + 8 * i);
            }
            break;
        case 0x0500:
        case 0x0501:
            for (const std::string& e : view::textEntries(type, data)) {
                if (e.empty()) continue;
                Key k;
                k.rank = 3;
                k.text = fold(e, caseSensitive, accentSensitive);
                p.keys.push_back(std::move(k));
                p.raws.push_back(typed(0x0500, e));
            }
            break;
        default: break;
    }
    return p;
}

// ---- the items a formula reads while the index is built ----

class DocItems : public FormulaItems {
public:
    DocItems(std::vector<StoredItem>& items, const FormulaNoteFacts& facts) : items_(items), facts_(facts) {}
    bool readItem(std::string_view name, std::uint16_t& type, std::string& value) override {
        for (const StoredItem& it : items_)
            if (it.name == name) {
                type = it.type;
                value = it.data;
                return true;
            }
        return false;
    }
    // A FIELD assignment changes only this copy: building an index stores nothing.
    ZSTATUS assignItem(std::string_view name, std::uint16_t type, std::string_view value) override {
        items_.erase(
            std::remove_if(items_.begin(), items_.end(), [&](const StoredItem& it) { return it.name == name; }),
            items_.end());
        StoredItem it;
        it.name = std::string(name);
        it.flags = ZITEM_SUMMARY;
        it.type = type;
        it.data = std::string(value);
        items_.push_back(std::move(it));
        return 0;
    }
    bool noteFacts(FormulaNoteFacts& facts) override {
        facts = facts_;
        return true;
    }
    std::string docNumber() override { return number_; }
    void setDocNumber(std::string n) { number_ = std::move(n); }

private:
    std::vector<StoredItem>& items_;
    FormulaNoteFacts facts_;
    std::string number_;
};

// A compiled formula ready to run: its effective selection parsed once.
struct Prepared {
    bool ok = false;
    formula::Program program;
};

Prepared prepare(const std::string& compiled) {
    Prepared p;
    formula::Compiled c;
    if (formula::decode(compiled.data(), compiled.size(), c) != 0 || c.segments.empty()) return p;
    formula::SyntaxError err;
    p.ok = formula::parse(c.segments[formula::effectiveSelection(c)].source, p.program, err);
    return p;
}

bool mentionsDocNumber(const std::string& compiled) {
    formula::Compiled c;
    if (formula::decode(compiled.data(), compiled.size(), c) != 0 || c.segments.empty()) return false;
    std::string text = c.segments[formula::effectiveSelection(c)].source;
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char ch) { return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch); });
    return text.find("@docnumber") != std::string::npos || text.find("@@146@@") != std::string::npos;
}

// The item names a formula reads: its names, and the fields it assigns or defaults.
void namesRead(const formula::Node& n, std::vector<std::string>& out) {
    if (n.type == formula::Node::Type::Name) out.push_back(n.text);
    for (const auto& k : n.kids)
        if (k) namesRead(*k, out);
}

void namesRead(const formula::Program& p, std::vector<std::string>& out) {
    for (const formula::Statement& st : p.statements) {
        if (st.type == formula::Statement::Type::Field || st.type == formula::Statement::Type::Default)
            out.push_back(st.name);
        if (st.expr) namesRead(*st.expr, out);
    }
}

// ---- the index ----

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

void Index::link() {
    kids.assign(entries.size(), {});
    roots.clear();
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        auto& list = entries[i].parent == kNone ? roots : kids[entries[i].parent];
        list.push_back(i);
        entries[i].ordinal = static_cast<std::uint32_t>(list.size());
    }
    finds.clear();
}

// Every design note of the database, one level, in note-ID order.
ZSTATUS Index::buildDesign(sqlite3* conn) {
    design = true;
    Statement notes(conn, "SELECT note_id, class FROM note WHERE deleted = 0 ORDER BY note_id");
    int rc;
    while ((rc = notes.step()) == SQLITE_ROW) {
        std::uint16_t cls = static_cast<std::uint16_t>(notes.integer(1) & ~ZNOTE_CLASS_DEFAULT);
        std::uint16_t base = cls & static_cast<std::uint16_t>(~ZNOTE_CLASS_PRIVATE);
        if (base == ZNOTE_CLASS_DOCUMENT || base == ZNOTE_CLASS_ICON) continue;
        Doc d;
        d.id = static_cast<std::uint32_t>(notes.integer(0));
        d.cls = cls;
        std::vector<StoredItem> items;
        if (ZSTATUS s = view::loadItems(conn, d.id, items)) return s;
        // The summary items, and always the three that design lookups read.
        std::vector<const StoredItem*> chosen;
        for (const StoredItem& it : items)
            if ((it.flags & ZITEM_SUMMARY) || it.name == "$Flags" || it.name == "$TITLE" || it.name == "$Class")
                chosen.push_back(&it);
        std::string head, body;
        std::size_t total = 4;
        std::size_t count = 0;
        for (const StoredItem* it : chosen) {
            std::size_t size = 4 + it->name.size() + 2 + it->data.size();
            if (total + size > kMaxBuffer - 64) break;
            total += size;
            ++count;
            putU16(head, static_cast<std::uint16_t>(it->name.size()));
            putU16(head, static_cast<std::uint16_t>(it->data.size() + 2));
            body += it->name;
            body += typed(it->type, it->data);
        }
        putU16(d.summary, static_cast<std::uint16_t>(total));
        putU16(d.summary, static_cast<std::uint16_t>(count));
        d.summary += head + body;
        Entry e;
        e.noteId = d.id;
        e.doc = static_cast<std::uint32_t>(docs.size());
        e.cls = cls;
        e.end = static_cast<std::uint32_t>(entries.size() + 1);
        entries.push_back(e);
        docs.push_back(std::move(d));
    }
    if (rc != SQLITE_DONE) return ZERR_DISK;
    link();
    return 0;
}

ZSTATUS Index::readDesign(sqlite3* vconn, std::uint32_t viewNoteId) {
    Statement row(vconn, "SELECT class, deleted FROM note WHERE note_id = ?1");
    row.bind(1, viewNoteId);
    if (row.step() != SQLITE_ROW || row.integer(1)) return ZERR_NOTE_NOT_FOUND;
    if (!(row.integer(0) & ZNOTE_CLASS_VIEW)) return ZERR_BAD_ARGUMENT;
    std::vector<StoredItem> design;
    if (ZSTATUS s = view::loadItems(vconn, viewNoteId, design)) return s;
    view::Design d;
    if (const StoredItem* vf = view::firstItem(design, "$ViewFormat")) {
        if (vf->type != 0x0005) return ZERR_DB_CORRUPT;
        if (ZSTATUS s = view::decodeViewFormat(vf->data, d)) return s;
    }
    if (const StoredItem* f = view::firstItem(design, "$Flags")) {
        std::vector<std::string> t = view::textEntries(f->type, f->data);
        folder = !t.empty() && view::isFolderFlags(t[0]);
    }
    flat = (d.tableFlags & view::kTableFlat) != 0;
    if (const StoredItem* f = view::firstItem(design, "$Formula");
        f && !folder && f->type == 0x0600 && !f->data.empty()) {
        selection = prepare(f->data);
        selectAll = false;
    }
    std::vector<view::CollationKey> collation;
    if (const StoredItem* c = view::firstItem(design, "$Collation"); c && c->type == 0x0002)
        if (ZSTATUS s = view::decodeCollation(c->data, collation)) return s;

    columns = d.columns;
    positional.assign(columns.size(), false);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const view::Column& c = columns[i];
        columnFormulas.push_back(c.formula.empty() ? Prepared{} : prepare(c.formula));
        positional[i] = !c.formula.empty() && mentionsDocNumber(c.formula);
        if (!c.itemName.empty() && c.constant.empty()) summaryColumns.push_back(i);
        if (c.flags1 & (view::kColSorted | view::kColCategorized)) sortedColumns.push_back(i);
    }
    // Only the items that the columns and formulas read are loaded.
    allItems = false;
    wanted = {"$REF"};
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!columns[i].constant.empty()) continue;
        if (columns[i].formula.empty()) wanted.push_back(columns[i].itemName);
        else if (columnFormulas[i].ok) namesRead(columnFormulas[i].program, wanted);
    }
    if (!selectAll && selection.ok) namesRead(selection.program, wanted);
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    if (wanted.size() > 500) allItems = true;  // past what one statement binds comfortably

    auto specOfColumn = [&](std::size_t i) {
        const view::Column& c = columns[i];
        SortSpec s;
        s.column = i;
        s.descending = (c.flags1 & view::kColDescending) != 0;
        s.caseSensitive = (c.flags1 & view::kColCaseSensitive) && !(c.flags3 & view::kCol3IgnoreCase);
        s.accentSensitive = (c.flags1 & view::kColAccentSensitive) && !(c.flags3 & view::kCol3IgnoreAccents);
        return s;
    };
    // $Collation, when it names columns, decides the order of the keys and their folding.
    std::vector<SortSpec> specs;
    for (const view::CollationKey& k : collation)
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (!columns[i].itemName.empty() && columns[i].itemName == k.itemName) {
                SortSpec s;
                s.column = i;
                s.descending = (k.flags & 0x01) != 0;
                s.caseSensitive = (k.flags & 0x02) && !(k.flags & 0x40);
                s.accentSensitive = (k.flags & 0x04) && !(k.flags & 0x80);
                specs.push_back(s);
                break;
            }
    if (specs.empty())
        for (std::size_t i : sortedColumns) specs.push_back(specOfColumn(i));
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].flags1 & view::kColCategorized) {
            auto it = std::find_if(specs.begin(), specs.end(), [&](const SortSpec& s) { return s.column == i; });
            catSpecs.push_back(it != specs.end() ? *it : specOfColumn(i));
        }
    for (const SortSpec& s : specs)
        if (!(columns[s.column].flags1 & view::kColCategorized)) docSpecs.push_back(s);
    return 0;
}

// Works out a document's column values and keys; false when the selection leaves it out.
bool Index::evaluate(Doc& doc, std::vector<StoredItem>& its) const {
    DocItems fi(its, doc.facts);
    if (!selectAll) {
        formula::Outcome o;
        if (!selection.ok || formula::evaluate(selection.program, &fi, o) != 0 || !o.isTrue)
            return false;  // a selection that fails leaves the document out
    }
    doc.values.assign(columns.size(), std::string());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const view::Column& c = columns[i];
        std::string& v = doc.values[i];
        if (!c.constant.empty()) {
            v = c.constant;
        } else if (!c.formula.empty()) {
            formula::Outcome o;
            if (!positional[i] && columnFormulas[i].ok && formula::evaluate(columnFormulas[i].program, &fi, o) == 0)
                v = o.result;
        } else if (const StoredItem* it = view::firstItem(its, c.itemName)) {
            v = typed(it->type, it->data);
        }
        if (v.size() < 2) v = emptyText();
    }
    for (const SortSpec& s : docSpecs) {
        Parsed p = parseValue(doc.values[s.column], s.caseSensitive, s.accentSensitive);
        doc.sortKeys.push_back(p.keys.empty() ? Key{} : p.keys[0]);
    }
    for (const SortSpec& s : catSpecs) {
        Parsed p = parseValue(doc.values[s.column], s.caseSensitive, s.accentSensitive);
        if (p.keys.empty()) {
            p.keys.push_back(Key{});
            p.raws.push_back(typed(0x0500, kNotCategorized));
        }
        doc.catKeys.push_back(std::move(p));
    }
    if (const StoredItem* ref = view::firstItem(its, "$REF"); ref && ref->type == 0x0004 && ref->data.size() >= 18)
        doc.parentUnid = ref->data.substr(2, 16);
    return true;
}

// Reads the documents of the view: all of them, or only those of the IDs given, which
// replace (or drop) their earlier records.
ZSTATUS Index::readDocs(sqlite3* vconn, const DbFile& data, std::uint32_t viewNoteId,
                        const std::vector<std::uint32_t>* only) {
    sqlite3* dconn = data.conn;
    std::string filter;
    int first = only ? 2 : 1;
    if (!allItems) {
        filter = " AND i.name IN (";
        for (std::size_t i = 0; i < wanted.size(); ++i)
            filter += (i ? ",?" : "?") + std::to_string(first + static_cast<int>(i));
        filter += ")";
    }
    auto bindNames = [&](Statement& st) {
        if (!allItems)
            for (std::size_t i = 0; i < wanted.size(); ++i)
                st.bindBlob(first + static_cast<int>(i), wanted[i].data(), wanted[i].size());
    };
    // A document row and its items, evaluated; false when it is not in the view.
    auto take = [&](Statement& note, std::vector<StoredItem>& its, Doc& doc) {
        doc.id = static_cast<std::uint32_t>(note.integer(0));
        doc.cls = static_cast<std::uint16_t>(note.integer(1) & ~ZNOTE_CLASS_DEFAULT);
        doc.unid = note.blob(2);
        std::string modified = note.blob(3), accessed = note.blob(4);
        doc.facts.noteID = doc.id;
        if (doc.unid.size() == sizeof(ZUNID)) std::memcpy(&doc.facts.created, doc.unid.data() + 8, sizeof(ZTIME));
        if (modified.size() == sizeof(ZTIME)) std::memcpy(&doc.facts.modified, modified.data(), sizeof(ZTIME));
        if (accessed.size() == sizeof(ZTIME)) std::memcpy(&doc.facts.accessed, accessed.data(), sizeof(ZTIME));
        accessedOf(data, doc.id, doc.facts.accessed);
        return evaluate(doc, its);
    };
    auto stored = [](Statement& items, int nameCol, std::vector<StoredItem>& its) {
        std::string value = items.blob(nameCol + 2);
        if (value.size() < 2) return;
        StoredItem it;
        it.name = items.blob(nameCol);
        it.flags = static_cast<std::uint16_t>(items.integer(nameCol + 1));
        it.type = u16At(value, 0);
        it.data = value.substr(2);
        its.push_back(std::move(it));
    };

    if (only) {
        for (std::uint32_t id : *only) {
            remove(id);
            bool member = true;
            if (folder) {
                Statement m(vconn, "SELECT 1 FROM folder_member WHERE folder_id = ?1 AND note_id = ?2");
                m.bind(1, viewNoteId).bind(2, id);
                member = m.step() == SQLITE_ROW;
            }
            if (!member) continue;
            Statement note(dconn,
                           "SELECT note_id, class, unid, modified, accessed FROM note WHERE note_id = ?1"
                           " AND deleted = 0 AND (class & 1) != 0");
            note.bind(1, id);
            if (note.step() != SQLITE_ROW) continue;
            std::string sql =
                "SELECT i.name, i.flags, i.value FROM item i WHERE i.note_id = ?1" + filter + " ORDER BY i.position";
            Statement items(dconn, sql.c_str());
            items.bind(1, id);
            bindNames(items);
            std::vector<StoredItem> its;
            int rc;
            while ((rc = items.step()) == SQLITE_ROW) stored(items, 0, its);
            if (rc != SQLITE_DONE) return ZERR_DISK;
            Doc doc;
            if (take(note, its, doc)) place(std::move(doc));
        }
        return 0;
    }

    std::vector<std::uint32_t> members;
    if (folder) {
        Statement m(vconn, "SELECT note_id FROM folder_member WHERE folder_id = ?1 ORDER BY note_id");
        m.bind(1, viewNoteId);
        while (m.step() == SQLITE_ROW) members.push_back(static_cast<std::uint32_t>(m.integer(0)));
    }
    // The documents, their items read in one pass.
    Statement notes(dconn,
                    "SELECT note_id, class, unid, modified, accessed FROM note WHERE deleted = 0 AND (class & 1) != 0"
                    " ORDER BY note_id");
    std::string sql =
        "SELECT i.note_id, i.name, i.flags, i.value FROM item i JOIN note n ON n.note_id = i.note_id"
        " WHERE n.deleted = 0 AND (n.class & 1) != 0" +
        filter + " ORDER BY i.note_id, i.position";
    Statement items(dconn, sql.c_str());
    bindNames(items);
    int irc = items.step();
    int rc;
    while ((rc = notes.step()) == SQLITE_ROW) {
        std::uint32_t id = static_cast<std::uint32_t>(notes.integer(0));
        std::vector<StoredItem> its;
        while (irc == SQLITE_ROW && static_cast<std::uint32_t>(items.integer(0)) < id) irc = items.step();
        while (irc == SQLITE_ROW && static_cast<std::uint32_t>(items.integer(0)) == id) {
            stored(items, 1, its);
            irc = items.step();
        }
        if (folder && !std::binary_search(members.begin(), members.end(), id)) continue;
        Doc doc;
        if (take(notes, its, doc)) {
            std::uint32_t slot = static_cast<std::uint32_t>(docs.size());
            slotOf[doc.id] = slot;
            slotByUnid[doc.unid] = slot;
            docs.push_back(std::move(doc));
            order.push_back(slot);
        }
    }
    if (rc != SQLITE_DONE || (irc != SQLITE_DONE && irc != SQLITE_ROW)) return ZERR_DISK;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return docLess(a, b); });
    return 0;
}

bool Index::docLess(std::uint32_t a, std::uint32_t b) const {
    const Doc& x = docs[a];
    const Doc& y = docs[b];
    for (std::size_t k = 0; k < docSpecs.size(); ++k) {
        int c = compareKeys(x.sortKeys[k], y.sortKeys[k]);
        if (c) return docSpecs[k].descending ? c > 0 : c < 0;
    }
    return x.id < y.id;
}

// A document into a free slot and its place in the order.
void Index::place(Doc doc) {
    std::uint32_t slot;
    if (freeSlots.empty()) {
        slot = static_cast<std::uint32_t>(docs.size());
        docs.push_back(std::move(doc));
    } else {
        slot = freeSlots.back();
        freeSlots.pop_back();
        docs[slot] = std::move(doc);
    }
    slotOf[docs[slot].id] = slot;
    slotByUnid[docs[slot].unid] = slot;
    order.insert(std::lower_bound(order.begin(), order.end(), slot,
                                  [&](std::uint32_t a, std::uint32_t b) { return docLess(a, b); }),
                 slot);
}

// A document out of the index, when it was in.
void Index::remove(std::uint32_t id) {
    auto found = slotOf.find(id);
    if (found == slotOf.end()) return;
    std::uint32_t slot = found->second;
    auto at = std::lower_bound(order.begin(), order.end(), slot,
                               [&](std::uint32_t a, std::uint32_t b) { return docLess(a, b); });
    if (at != order.end() && *at == slot) order.erase(at);
    auto byUnid = slotByUnid.find(docs[slot].unid);
    if (byUnid != slotByUnid.end() && byUnid->second == slot) slotByUnid.erase(byUnid);
    slotOf.erase(found);
    docs[slot] = Doc{};
    freeSlots.push_back(slot);
}

// The tree of a view or folder while it is built: categories and document occurrences.
struct Node {
    std::uint32_t doc = kNone;  // kNone: a category
    std::uint16_t catColumn = 0;
    const Key* key = nullptr;
    const std::string* catValue = nullptr;
    std::map<std::string, std::uint32_t> catIndex;  // category children by a key encoding
    std::vector<std::uint32_t> kids;
};

std::string keyCode(const Key& k) {
    std::string s(1, static_cast<char>(k.rank));
    if (k.rank == 1) s.append(reinterpret_cast<const char*>(&k.num), 8);
    else if (k.rank == 2) s.append(reinterpret_cast<const char*>(&k.time), 8);
    else s += k.text;
    return s;
}

// The outline of the documents read: categories, responses under their parents, order.
// The outline of a view without categories: the main documents in their order, each with
// its responses below it, as the general assembly makes it, without its tree of nodes.
void Index::assembleUncategorized() {
    entries.clear();
    firstResponse.assign(docs.size(), kNone);
    nextResponse.assign(docs.size(), kNone);
    mainSlots.clear();
    // Taken from the last, so that each list of responses comes out in the order.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        std::uint32_t i = *it;
        if (flat || docs[i].parentUnid.empty()) {
            mainSlots.push_back(i);
            continue;
        }
        auto parent = slotByUnid.find(docs[i].parentUnid);
        if (parent == slotByUnid.end() || parent->second == i) continue;
        nextResponse[i] = firstResponse[parent->second];
        firstResponse[parent->second] = i;
    }
    std::reverse(mainSlots.begin(), mainSlots.end());
    struct Frame {
        std::uint32_t entry;  // kNone for the top
        std::uint16_t level, indent;
        std::uint32_t next;  // the slot of the next child to place
    };
    std::vector<Frame> stack;
    std::size_t nextMain = 0;
    auto place = [&](std::uint32_t slot, const Frame* parent) {
        std::uint16_t level = parent ? static_cast<std::uint16_t>(parent->level + 1) : 0;
        if (level > kMaxLevel) return;  // deeper than a position can name
        Entry e;
        e.parent = parent ? parent->entry : kNone;
        e.level = level;
        e.doc = slot;
        e.noteId = docs[slot].id;
        e.cls = docs[slot].cls;
        e.indent = parent ? static_cast<std::uint16_t>(parent->indent + 1) : 0;
        std::uint32_t idx = static_cast<std::uint32_t>(entries.size());
        entries.push_back(std::move(e));
        stack.push_back(Frame{idx, level, entries[idx].indent, firstResponse[slot]});
    };
    while (true) {
        if (stack.empty()) {
            if (nextMain == mainSlots.size()) break;
            place(mainSlots[nextMain++], nullptr);
            continue;
        }
        Frame& f = stack.back();
        if (f.next == kNone) {
            entries[f.entry].end = static_cast<std::uint32_t>(entries.size());
            stack.pop_back();
            continue;
        }
        std::uint32_t child = f.next;
        f.next = nextResponse[child];
        Frame parent = f;  // place() may move the stack
        place(child, &parent);
    }
    link();
}

void Index::assemble() {
    // For tests: the tree of nodes for every view, to compare the two.
    if (catSpecs.empty() && settingInt("ZPH_COLL_NODE_OUTLINE", 0) != 1) {
        assembleUncategorized();
        return;
    }
    std::vector<std::uint32_t> mains;
    std::vector<std::vector<std::uint32_t>> responses = responsesOf(&mains);
    entries.clear();
    rootCodes.clear();
    rootKeys.clear();
    outline(mains, &responses, nullptr, entries, rootCodes, rootKeys);
    link();
}

// Responses hang under their selected parents; a response whose parent is not in the
// view is left out. A flat view has none. Taken in the order, every list of documents
// is sorted as it is made. The main documents in the order into mains, when given.
std::vector<std::vector<std::uint32_t>> Index::responsesOf(std::vector<std::uint32_t>* mains) const {
    std::vector<std::vector<std::uint32_t>> responses(docs.size());
    for (std::uint32_t i : order) {
        if (flat || docs[i].parentUnid.empty()) {
            if (mains) mains->push_back(i);
            continue;
        }
        auto it = slotByUnid.find(docs[i].parentUnid);
        if (it != slotByUnid.end() && it->second != i) responses[it->second].push_back(i);
    }
    return responses;
}

// The outline of the main documents given (in the order), into out: only under the top
// categories of `only` when it is given. Category IDs count from 1 in out.
void Index::outline(const std::vector<std::uint32_t>& mains, const std::vector<std::vector<std::uint32_t>>* responses,
                    const std::set<std::string>* only, std::vector<Entry>& out, std::vector<std::string>& codes,
                    std::vector<Key>& keys) const {
    static const Key kNoKey{};
    std::vector<Node> nodes(1);  // node 0 is the root
    nodes.reserve(docs.size() * 2 + 1);
    auto addDoc = [&](std::uint32_t parent, std::uint32_t doc) {
        Node n;
        n.doc = doc;
        nodes.push_back(std::move(n));
        std::uint32_t idx = static_cast<std::uint32_t>(nodes.size() - 1);
        nodes[parent].kids.push_back(idx);
        return idx;
    };
    for (std::uint32_t m : mains) {
        // The category paths of the document: one per combination of its values.
        std::vector<std::uint32_t> at{0};
        for (std::size_t c = 0; c < catSpecs.size(); ++c) {
            const Parsed& p = docs[m].catKeys[c];
            std::vector<std::uint32_t> next;
            for (std::uint32_t parent : at)
                for (std::size_t v = 0; v < p.keys.size(); ++v) {
                    std::string code = keyCode(p.keys[v]);
                    if (c == 0 && only && !only->count(code)) continue;
                    auto found = nodes[parent].catIndex.find(code);
                    std::uint32_t idx;
                    if (found != nodes[parent].catIndex.end()) {
                        idx = found->second;
                    } else {
                        Node n;
                        n.catColumn = static_cast<std::uint16_t>(catSpecs[c].column);
                        n.key = &p.keys[v];
                        n.catValue = &p.raws[v];
                        nodes.push_back(std::move(n));
                        idx = static_cast<std::uint32_t>(nodes.size() - 1);
                        nodes[parent].catIndex.emplace(std::move(code), idx);
                        nodes[parent].kids.push_back(idx);
                    }
                    if (std::find(next.begin(), next.end(), idx) == next.end()) next.push_back(idx);
                }
            at = std::move(next);
        }
        for (std::uint32_t parent : at) addDoc(parent, m);
    }
    auto keyOf = [&](const Node& n) -> const Key& { return n.key ? *n.key : kNoKey; };

    // Order among siblings: categories by their value ("(Not Categorized)" first),
    // documents by their sort keys, then by note ID.
    auto catLess = [&](std::uint32_t a, std::uint32_t b) {
        const Key& x = keyOf(nodes[a]);
        const Key& y = keyOf(nodes[b]);
        if ((x.rank == 0) != (y.rank == 0)) return x.rank == 0;
        bool desc = false;
        for (const SortSpec& s : catSpecs)
            if (s.column == nodes[a].catColumn) desc = s.descending;
        int c = compareKeys(x, y);
        return desc ? c > 0 : c < 0;
    };
    auto sortKids = [&](std::vector<std::uint32_t>& list) {
        if (!list.empty() && nodes[list[0]].doc == kNone) std::sort(list.begin(), list.end(), catLess);
    };

    // Outline order; a document's responses are expanded under each of its occurrences.
    std::uint32_t categories = 0;
    struct Frame {
        std::uint32_t node;
        std::uint32_t entry;  // kNone for the root
        std::uint16_t level;
        std::uint16_t indent;
        std::size_t next = 0;
        std::vector<std::uint32_t> list;
    };
    std::vector<Frame> stack;
    out.reserve(out.size() + nodes.size());
    Frame root{0, kNone, 0, 0, 0, std::move(nodes[0].kids)};
    sortKids(root.list);
    stack.push_back(std::move(root));
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.list.size()) {
            if (f.entry != kNone) out[f.entry].end = static_cast<std::uint32_t>(out.size());
            stack.pop_back();
            continue;
        }
        std::uint32_t child = f.list[f.next++];
        std::uint16_t level = f.entry == kNone ? 0 : static_cast<std::uint16_t>(f.level + 1);
        if (level > kMaxLevel) continue;  // deeper than a position can name
        Entry e;
        e.parent = f.entry;
        e.level = level;
        std::vector<std::uint32_t> list;
        if (nodes[child].doc == kNone) {
            e.noteId = ZCOLL_CATEGORY | ++categories;
            e.catColumn = nodes[child].catColumn;
            e.catValue = *nodes[child].catValue;
            e.notCategorized = keyOf(nodes[child]).rank == 0;
            e.indent =
                static_cast<std::uint16_t>(std::find_if(catSpecs.begin(), catSpecs.end(),
                                                        [&](const SortSpec& s) { return s.column == e.catColumn; }) -
                                           catSpecs.begin());
            list = nodes[child].kids;
        } else {
            std::uint32_t doc = nodes[child].doc;
            bool response = f.entry != kNone && !out[f.entry].category();
            e.doc = doc;
            e.noteId = docs[doc].id;
            e.cls = docs[doc].cls;
            e.indent = response ? static_cast<std::uint16_t>(f.indent + 1) : 0;
            if (responses)
                for (std::uint32_t r : (*responses)[doc]) {
                    Node n;
                    n.doc = r;
                    nodes.push_back(std::move(n));
                    list.push_back(static_cast<std::uint32_t>(nodes.size() - 1));
                }
        }
        sortKids(list);
        if (f.entry == kNone && e.category()) {
            codes.push_back(keyCode(keyOf(nodes[child])));
            keys.push_back(keyOf(nodes[child]));
        }
        std::uint32_t idx = static_cast<std::uint32_t>(out.size());
        std::uint16_t indent = e.indent;
        out.push_back(std::move(e));
        stack.push_back(Frame{child, idx, level, indent, 0, std::move(list)});
    }
}

// The key codes of the top categories a document is under: those of its main document,
// when it is a response. A chain longer than the outline is deep is not in it.
void Index::topCodes(std::uint32_t id, std::set<std::string>& out) const {
    auto found = slotOf.find(id);
    if (found == slotOf.end()) return;
    std::uint32_t slot = found->second;
    for (std::uint16_t step = 0; step <= kMaxLevel; ++step) {
        const Doc& d = docs[slot];
        if (flat || d.parentUnid.empty()) {
            for (const Key& k : d.catKeys[0].keys) out.insert(keyCode(k));
            return;
        }
        auto parent = slotByUnid.find(d.parentUnid);
        if (parent == slotByUnid.end() || parent->second == slot) return;
        slot = parent->second;
    }
}

// The outline again after the changed documents were read, with no responses in the view:
// the top categories they touched are made anew from their documents, the others are
// moved over as they were, and every category takes its number in the new order.
void Index::reassembleIn(const std::set<std::string>& touched, const std::vector<std::uint32_t>& changed) {
    std::vector<std::uint32_t> mains;
    auto take = [&](std::uint32_t id) {
        auto found = slotOf.find(id);
        if (found == slotOf.end()) return;
        const Doc& d = docs[found->second];
        if (!flat && !d.parentUnid.empty()) return;
        for (const Key& k : d.catKeys[0].keys)
            if (touched.count(keyCode(k))) {
                mains.push_back(found->second);
                return;
            }
    };
    for (std::size_t r = 0; r < roots.size(); ++r) {
        if (!touched.count(rootCodes[r])) continue;
        for (std::uint32_t e = roots[r]; e < entries[roots[r]].end; ++e)
            if (!entries[e].category() && entries[e].indent == 0) take(entries[e].noteId);
    }
    for (std::uint32_t id : changed) take(id);
    std::sort(mains.begin(), mains.end());
    mains.erase(std::unique(mains.begin(), mains.end()), mains.end());
    std::sort(mains.begin(), mains.end(), [&](std::uint32_t a, std::uint32_t b) { return docLess(a, b); });
    std::vector<Entry> made;
    std::vector<std::string> madeCodes;
    std::vector<Key> madeKeys;
    std::vector<std::vector<std::uint32_t>> responses = responsesOf(nullptr);
    outline(mains, &responses, &touched, made, madeCodes, madeKeys);

    // The top categories in order, as the outline sorts them: the old ones not touched
    // and the ones made, each a run of entries to move over.
    bool desc = catSpecs[0].descending;
    auto before = [&](const Key& x, const Key& y) {
        if ((x.rank == 0) != (y.rank == 0)) return x.rank == 0;
        int c = compareKeys(x, y);
        return desc ? c > 0 : c < 0;
    };
    std::vector<Entry> next;
    next.reserve(entries.size() + made.size());
    std::vector<std::string> codes;
    std::vector<Key> keys;
    std::uint32_t categories = 0;
    auto move = [&](std::vector<Entry>& from, std::uint32_t begin, std::uint32_t end) {
        std::uint32_t base = static_cast<std::uint32_t>(next.size());
        for (std::uint32_t i = begin; i < end; ++i) {
            Entry e = std::move(from[i]);
            if (e.parent != kNone) e.parent = e.parent - begin + base;
            e.end = e.end - begin + base;
            if (e.category()) e.noteId = ZCOLL_CATEGORY | ++categories;
            next.push_back(std::move(e));
        }
    };
    std::size_t r = 0, m = 0;
    std::uint32_t madeAt = 0;
    while (true) {
        while (r < roots.size() && touched.count(rootCodes[r])) ++r;
        bool old = r < roots.size(), fresh = m < madeCodes.size();
        if (!old && !fresh) break;
        if (old && (!fresh || before(rootKeys[r], madeKeys[m]))) {
            codes.push_back(std::move(rootCodes[r]));
            keys.push_back(std::move(rootKeys[r]));
            move(entries, roots[r], entries[roots[r]].end);
            ++r;
        } else {
            codes.push_back(std::move(madeCodes[m]));
            keys.push_back(std::move(madeKeys[m]));
            std::uint32_t end = made[madeAt].end;
            move(made, madeAt, end);
            madeAt = end;
            ++m;
        }
    }
    entries = std::move(next);
    rootCodes = std::move(codes);
    rootKeys = std::move(keys);
    link();
}

std::string Index::numberOf(std::uint32_t e) const {
    std::vector<std::uint32_t> path;
    for (std::uint32_t i = e; i != kNone; i = entries[i].parent) path.push_back(entries[i].ordinal);
    std::string out;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if (!out.empty()) out += '.';
        out += std::to_string(*it);
    }
    return out;
}

// The summary table of an entry: one item per column with an item name and no constant.
std::string Index::summaryOf(std::uint32_t e, sqlite3* dconn) const {
    const Entry& en = entries[e];
    if (design) return docs[en.doc].summary;
    std::vector<std::pair<const std::string*, std::string>> items;
    for (std::size_t c : summaryColumns) {
        std::string v;
        if (en.category()) {
            v = c == en.catColumn ? en.catValue : emptyText();
        } else if (positional[c]) {
            // The entry number is known only in the built tree: evaluate here.
            const Doc& d = docs[en.doc];
            std::vector<StoredItem> its;
            view::loadItems(dconn, d.id, its);
            DocItems fi(its, d.facts);
            fi.setDocNumber(numberOf(e));
            formula::Outcome o;
            if (columnFormulas[c].ok && formula::evaluate(columnFormulas[c].program, &fi, o) == 0) v = o.result;
            if (v.size() < 2) v = emptyText();
        } else {
            v = docs[en.doc].values[c];
        }
        items.emplace_back(&columns[c].itemName, std::move(v));
    }
    // A table that would pass the limit drops its last items.
    std::size_t limit = kMaxBuffer - (16 + 8 + 4 * kMaxLevel + 4);
    std::size_t total = 4;
    std::size_t count = 0;
    for (const auto& [name, value] : items) {
        std::size_t size = 4 + name->size() + value.size();
        if (total + size > limit) break;
        total += size;
        ++count;
    }
    std::string out;
    putU16(out, static_cast<std::uint16_t>(total));
    putU16(out, static_cast<std::uint16_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        putU16(out, static_cast<std::uint16_t>(items[i].first->size()));
        putU16(out, static_cast<std::uint16_t>(items[i].second.size()));
    }
    for (std::size_t i = 0; i < count; ++i) out += *items[i].first + items[i].second;
    return out;
}

// The value a main entry is found by on a column: a categorized column gives the
// category the entry is under, so that the matches of a document filed under several
// values stay together.
const std::string& Index::keyValue(std::uint32_t e, std::size_t col) const {
    const Entry& en = entries[e];
    if (columns[col].flags1 & view::kColCategorized)
        for (std::uint32_t a = en.parent; a != kNone; a = entries[a].parent)
            if (entries[a].category() && entries[a].catColumn == col)
                return entries[a].notCategorized ? emptyText() : entries[a].catValue;
    return docs[en.doc].values[col];
}

const FindTable& Index::findTable(bool caseSensitive, bool accentSensitive) {
    int mode = (caseSensitive ? 1 : 0) | (accentSensitive ? 2 : 0);
    auto found = finds.find(mode);
    if (found != finds.end()) return found->second;
    FindTable& t = finds[mode];
    std::vector<std::pair<double, std::uint32_t>> numbers;
    std::vector<std::pair<std::string, std::uint32_t>> texts;
    std::size_t col = sortedColumns.empty() ? 0 : sortedColumns[0];
    for (std::uint32_t e = 0; e < entries.size() && !sortedColumns.empty(); ++e) {
        const Entry& en = entries[e];
        if (en.category() || en.indent != 0) continue;
        const std::string& value = keyValue(e, col);
        std::uint16_t type = value.size() >= 2 ? u16At(value, 0) : 0x0500;
        std::string data = value.size() >= 2 ? value.substr(2) : std::string();
        if (type == 0x0300 || type == 0x0301) {
            Parsed p = parseValue(value, true, true);
            if (p.keys.empty()) continue;  // compares with no key
            if (p.keys.size() == 1 && !std::isnan(p.keys[0].num)) numbers.emplace_back(p.keys[0].num, e);
            else t.others.push_back(e);
        } else if (type == 0x0400 || type == 0x0401) {
            t.others.push_back(e);
        } else {
            std::vector<std::string> list;
            if (type == 0x0500 || type == 0x0501) list = view::textEntries(type, data);
            if (list.size() > 1) t.others.push_back(e);
            else texts.emplace_back(fold(list.empty() ? std::string() : list[0], caseSensitive, accentSensitive), e);
        }
    }
    std::sort(numbers.begin(), numbers.end());
    std::sort(texts.begin(), texts.end());
    auto hitOf = [&](std::uint32_t e) { return Hit{e, entries[e].parent == kNone ? entries[e].ordinal : 0}; };
    std::vector<std::uint32_t> numberEntries, textEntries;
    for (auto& [v, e] : numbers) {
        t.numbers.push_back(v);
        t.numberHits.push_back(hitOf(e));
        numberEntries.push_back(e);
    }
    std::vector<Hit> textHits;
    for (auto& [v, e] : texts) {
        t.texts.push_back(std::move(v));
        textHits.push_back(hitOf(e));
        textEntries.push_back(e);
    }
    t.textOrder.build(t.texts, textHits);
    t.numberTree.build(numberEntries);
    t.textTree.build(textEntries);
    return t;
}

// ---- the collection ----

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

// Brings the index up to date: the one kept with the view's file when nothing changed
// since it was built, only the documents changed since when no design did, else built anew.
ZSTATUS Collection::refresh() {
    // For tests: an index built anew for this collection alone, kept by none.
    bool alone = settingInt("ZPH_COLL_FULL_BUILD", 0) == 1;
    std::shared_ptr<void> none;
    std::shared_ptr<void>& slot = alone ? none : viewFile->kept[keptName()];
    if (slot && slot != ix) ix = std::static_pointer_cast<Index>(slot);
    if (slot && current(*ix)) return 0;
    std::uint64_t viewAt = viewLog->position(), dataAt = dataLog->position();
    std::vector<std::uint32_t> changed;
    bool whole = !slot || design || viewLog->serial != ix->viewLog || dataLog->serial != ix->dataLog ||
                 !viewLog->since(ix->viewSeen, changed) ||
                 (viewLog != dataLog && !dataLog->since(ix->dataSeen, changed));
    if (!whole) {
        std::sort(changed.begin(), changed.end());
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
        whole = std::binary_search(changed.begin(), changed.end(), viewNoteId) ||
                changed.size() > std::max<std::size_t>(64, ix->order.size() / 16);
    }
    ZSTATUS s = 0;
    if (whole) {
        auto next = std::make_shared<Index>();
        if (design) {
            s = next->buildDesign(viewFile->conn);
        } else {
            s = next->readDesign(viewFile->conn, viewNoteId);
            if (!s) s = next->readDocs(viewFile->conn, *dataFile, viewNoteId, nullptr);
            if (!s) next->assemble();
        }
        if (!s) ix = std::move(next);
    } else {
        // A categorized view is made again only under the top categories the changes touch.
        bool in = ix->canReassembleIn();
        std::set<std::string> touched;
        for (std::uint32_t id : changed)
            if (in) ix->topCodes(id, touched);
        s = ix->readDocs(viewFile->conn, *dataFile, viewNoteId, &changed);
        for (std::uint32_t id : changed)
            if (in) ix->topCodes(id, touched);
        if (!s && in) ix->reassembleIn(touched, changed);
        else if (!s) ix->assemble();
    }
    if (s) {
        // A failed build leaves an empty index that the next read builds again.
        ix = std::make_shared<Index>();
        ix->design = design;
        slot.reset();
        return s;
    }
    ix->changeCount = nextChangeCount();
    ix->viewLog = viewLog->serial;
    ix->dataLog = dataLog->serial;
    ix->viewSeen = viewAt;
    ix->dataSeen = dataAt;
    slot = ix;
    return 0;
}

// ---- the handle table of 16-bit collection handles ----

std::vector<ZHANDLE>& collSlots() {
    static std::vector<ZHANDLE> slots(65536, 0);
    return slots;
}

Collection* collGet(ZCOLLHANDLE h) {
    if (h == 0) return nullptr;
    return static_cast<Collection*>(handleGet(collSlots()[h], Kind::Collection));
}

ZCOLLHANDLE collIssue(std::unique_ptr<Collection> c) {
    static std::uint32_t cursor = 0;
    auto& slots = collSlots();
    for (std::uint32_t tries = 0; tries < 65535; ++tries) {
        cursor = cursor % 65535 + 1;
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

std::uint32_t entryAt(const Collection& c, const ZCOLLPOS& p) {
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

void setPosition(const Collection& c, std::uint32_t e, ZCOLLPOS& p) {
    std::uint32_t ords[kMaxLevel + 1] = {};
    std::uint16_t level = c.ix->entries[e].level;
    for (std::uint32_t i = e; i != kNone; i = c.ix->entries[i].parent)
        ords[c.ix->entries[i].level] = c.ix->entries[i].ordinal;
    p.Level = level;
    for (std::uint16_t i = 0; i <= kMaxLevel; ++i) p.Ordinals[i] = i <= level ? ords[i] : 0;
}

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
        std::uint32_t n = static_cast<std::uint32_t>(c.ix->entries.size());
        std::uint32_t i = from;
        while (true) {
            if (forward) {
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

    std::uint32_t checked(std::uint32_t e) const { return e != kNone && inLevels(e) ? e : kNone; }

    // The entry one move of `code` reaches from e, or kNone.
    std::uint32_t move(std::uint32_t e, std::uint16_t code) const {
        const std::uint32_t all = kNone;
        auto any = [](std::uint32_t) { return true; };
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
                std::uint32_t o = c.ix->entries[e].ordinal;
                if ((code & 0xFF) == ZNAV_NEXT_SIBLING) return o < s.size() ? checked(s[o]) : kNone;
                return o > 1 ? checked(s[o - 2]) : kNone;
            }
            case ZNAV_FIRST_SIBLING: return checked(siblings(e).front());
            case ZNAV_LAST_SIBLING: return checked(siblings(e).back());
            case ZNAV_NEXT_UNREAD: return scan(e, true, all, [&](std::uint32_t i) { return unread(i); });
            case ZNAV_PREV_UNREAD: return scan(e, false, all, [&](std::uint32_t i) { return unread(i); });
            case ZNAV_MAIN: {
                if (!isDoc(e)) return kNone;
                std::uint32_t i = e;
                while (i != kNone && !isMain(i)) i = c.ix->entries[i].parent;
                return checked(i);
            }
            case ZNAV_NEXT_MAIN: return scan(e, true, all, [&](std::uint32_t i) { return isMain(i); });
            case ZNAV_PREV_MAIN: return scan(e, false, all, [&](std::uint32_t i) { return isMain(i); });
            case ZNAV_NEXT_DESCENDANT: return scan(e, true, start == kNone ? all : c.ix->entries[start].end, any);
            case ZNAV_NEXT_UNREAD_MAIN:
                return scan(e, true, all, [&](std::uint32_t i) { return isMain(i) && unread(i); });
            case ZNAV_PREV_UNREAD_MAIN:
                return scan(e, false, all, [&](std::uint32_t i) { return isMain(i) && unread(i); });
            case ZNAV_NEXT_PARENT: {
                std::uint16_t l = level(e);
                return scan(e, true, all, [&](std::uint32_t i) { return level(i) < l; });
            }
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
    if (mask & ZREAD_DESCENDANTS) putU32(out, en.end - e - 1);
    if (mask & ZREAD_INDENT) putU16(out, en.indent);
    if (mask & ZREAD_UNREAD) putU16(out, !en.category() && c.isUnread(en.noteId) ? 1 : 0);
    if (mask & ZREAD_POSITION) {
        ZCOLLPOS p{};
        setPosition(c, e, p);
        p.MinLevel = 0;
        p.MaxLevel = kMaxLevel;
        out.append(reinterpret_cast<const char*>(&p), 8 + 4 * p.Level);
    }
    if (mask & ZREAD_SUMMARY) out += c.ix->summaryOf(e, c.dataFile->conn);
    return out;
}

ZSTATUS fresh(Collection& c) { return c.refresh(); }

// ---- entry keys: where an entry sorts, level by level, so that a reader can find its
// place again after the entries moved ----

// One level of a key: a category's value, or a document's sort keys and note ID.
struct KeyStep {
    bool category = false;
    std::uint16_t column = 0;
    Key catKey;
    std::uint32_t noteId = 0;
    std::vector<Key> sortKeys;
};

Key categoryKey(const Index& x, const Entry& e) {
    if (e.notCategorized) return Key{};
    for (const SortSpec& s : x.catSpecs)
        if (s.column == e.catColumn) {
            Parsed p = parseValue(e.catValue, s.caseSensitive, s.accentSensitive);
            return p.keys.empty() ? Key{} : p.keys[0];
        }
    return Key{};
}

void putKey(std::string& out, const Key& k) {
    out.push_back(static_cast<char>(k.rank));
    if (k.rank == 1) out.append(reinterpret_cast<const char*>(&k.num), 8);
    else if (k.rank == 2) out.append(reinterpret_cast<const char*>(&k.time), 8);
    else if (k.rank == 3) {
        putU32(out, static_cast<std::uint32_t>(k.text.size()));
        out += k.text;
    }
}

std::string entryKey(const Index& x, std::uint32_t e) {
    std::vector<std::uint32_t> path;
    for (std::uint32_t i = e; i != kNone; i = x.entries[i].parent) path.push_back(i);
    std::string out;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        const Entry& en = x.entries[*it];
        if (en.category()) {
            out.push_back(1);
            putU16(out, en.catColumn);
            putKey(out, categoryKey(x, en));
        } else {
            out.push_back(2);
            putU32(out, en.noteId);
            const std::vector<Key>& keys = x.docs[en.doc].sortKeys;
            putU16(out, static_cast<std::uint16_t>(keys.size()));
            for (const Key& k : keys) putKey(out, k);
        }
    }
    return out;
}

bool takeKey(const std::string& in, std::size_t& at, Key& k) {
    if (at >= in.size()) return false;
    k = Key{};
    k.rank = static_cast<std::uint8_t>(in[at++]);
    if (k.rank == 1 || k.rank == 2) {
        if (in.size() - at < 8) return false;
        std::memcpy(k.rank == 1 ? static_cast<void*>(&k.num) : static_cast<void*>(&k.time), in.data() + at, 8);
        at += 8;
    } else if (k.rank == 3) {
        if (in.size() - at < 4) return false;
        std::uint32_t n = u16At(in, at) | (static_cast<std::uint32_t>(u16At(in, at + 2)) << 16);
        at += 4;
        if (in.size() - at < n) return false;
        k.text.assign(in, at, n);
        at += n;
    } else if (k.rank != 0) {
        return false;
    }
    return true;
}

bool parseEntryKey(const std::string& in, std::vector<KeyStep>& out) {
    out.clear();
    for (std::size_t at = 0; at < in.size();) {
        KeyStep step;
        char tag = in[at++];
        if (tag == 1) {
            if (in.size() - at < 2) return false;
            step.category = true;
            step.column = u16At(in, at);
            at += 2;
            if (!takeKey(in, at, step.catKey)) return false;
        } else if (tag == 2) {
            if (in.size() - at < 6) return false;
            step.noteId = u16At(in, at) | (static_cast<std::uint32_t>(u16At(in, at + 2)) << 16);
            std::size_t n = u16At(in, at + 4);
            at += 6;
            step.sortKeys.resize(n);
            for (Key& k : step.sortKeys)
                if (!takeKey(in, at, k)) return false;
        } else {
            return false;
        }
        out.push_back(std::move(step));
        if (out.size() > kMaxLevel + 1) return false;
    }
    return !out.empty();
}

// The order of an entry against one level of a key, by the rules siblings are sorted
// by: categories before documents, categories by value ("(Not Categorized)" first),
// documents by their sort keys, then by note ID.
int compareStep(const Index& x, std::uint32_t e, const KeyStep& step) {
    const Entry& en = x.entries[e];
    if (en.category() != step.category) return en.category() ? -1 : 1;
    if (en.category()) {
        Key k = categoryKey(x, en);
        if ((k.rank == 0) != (step.catKey.rank == 0)) return k.rank == 0 ? -1 : 1;
        bool desc = false;
        for (const SortSpec& s : x.catSpecs)
            if (s.column == en.catColumn) desc = s.descending;
        int c = compareKeys(k, step.catKey);
        return desc ? -c : c;
    }
    const std::vector<Key>& keys = x.docs[en.doc].sortKeys;
    for (std::size_t i = 0; i < x.docSpecs.size() && i < keys.size() && i < step.sortKeys.size(); ++i) {
        int c = compareKeys(keys[i], step.sortKeys[i]);
        if (c) return x.docSpecs[i].descending ? -c : c;
    }
    return en.noteId < step.noteId ? -1 : (en.noteId > step.noteId ? 1 : 0);
}

// The entry of the key, or the first entry that sorts after it (entries.size() when
// none does). byNote: a document above the last level (at it too when last) that was
// edited to sort elsewhere among its siblings is found there by its note ID.
std::uint32_t locateKey(const Index& x, const std::vector<KeyStep>& steps, bool* exact, bool byNote, bool last) {
    *exact = false;
    const std::vector<std::uint32_t>* list = &x.roots;
    std::uint32_t parent = kNone;
    const auto past = static_cast<std::uint32_t>(x.entries.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        auto it = std::partition_point(list->begin(), list->end(),
                                       [&](std::uint32_t e) { return compareStep(x, e, steps[i]) < 0; });
        bool moved = false;
        if (byNote && !steps[i].category && (last || i + 1 < steps.size()) &&
            (it == list->end() || compareStep(x, *it, steps[i]) != 0)) {
            auto same = std::find_if(list->begin(), list->end(), [&](std::uint32_t e) {
                return !x.entries[e].category() && x.entries[e].noteId == steps[i].noteId;
            });
            if (same != list->end()) it = same, moved = true;
        }
        if (it == list->end()) return parent == kNone ? past : x.entries[parent].end;
        if (!moved && compareStep(x, *it, steps[i]) > 0) return *it;
        if (i + 1 == steps.size()) {
            *exact = true;
            return *it;
        }
        parent = *it;
        list = &x.kids[*it];
    }
    return past;
}

// ---- find by key ----

struct FindKey {
    std::uint16_t type = 0;
    std::string data;
};

// A key as a number: a number key, or a text that reads as one.
std::optional<double> numberKey(const FindKey& key) {
    double k;
    if (key.type == 0x0300 && key.data.size() == 8) {
        std::memcpy(&k, key.data.data(), 8);
        return k;
    }
    std::string t = key.data;
    char* end = nullptr;
    k = std::strtod(t.c_str(), &end);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    if (t.empty() || !end || *end != '\0') return std::nullopt;
    return k;
}

// How a document's value compares with a key: <0, 0, >0, or none when they cannot be
// compared (a key that is no number for a number value).
std::optional<int> compareWithKey(const std::string& value, const FindKey& key, std::uint16_t flags) {
    bool prefix = (flags & 0x0001) != 0;
    bool caseSensitive = !(flags & 0x0002);
    bool accentSensitive = !(flags & 0x0008);
    std::uint16_t type = value.size() >= 2 ? u16At(value, 0) : 0x0500;
    std::string keyText = key.data;
    auto best = [](const std::vector<int>& results) -> std::optional<int> {
        if (results.empty()) return std::nullopt;
        for (int r : results)
            if (r == 0) return 0;
        return results.front();
    };
    std::vector<int> results;
    if (type == 0x0300 || type == 0x0301) {
        std::optional<double> k = numberKey(key);
        if (!k) return std::nullopt;
        for (const Key& v : parseValue(value, true, true).keys) results.push_back(compareNumbers(v.num, *k));
        return best(results);
    }
    if (type == 0x0400 || type == 0x0401) {
        const char* p = keyText.c_str();
        ZTIME t;
        if (keyText.empty() || zphTimeFromText(nullptr, nullptr, &p, static_cast<std::uint16_t>(keyText.size()), &t))
            return std::nullopt;
        for (const std::string& raw : parseValue(value, true, true).raws) {
            ZTIME v;
            std::memcpy(&v, raw.data() + 2, 8);
            results.push_back(zphTimeCompare(&v, &t));
        }
        return best(results);
    }
    std::string k = fold(keyText, caseSensitive, accentSensitive);
    std::vector<std::string> texts;
    if (type == 0x0500 || type == 0x0501) texts = view::textEntries(type, value.substr(2));
    if (texts.empty()) texts.push_back({});
    for (const std::string& t : texts) {
        std::string v = fold(t, caseSensitive, accentSensitive);
        if (prefix && v.size() > k.size()) v.resize(k.size());
        int r = v.compare(k);
        results.push_back(r < 0 ? -1 : (r > 0 ? 1 : 0));
    }
    return best(results);
}

ZSTATUS parseKeys(const void* keys, std::vector<FindKey>& out) {
    const auto* p = static_cast<const unsigned char*>(keys);
    std::uint16_t total = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    std::uint16_t count = static_cast<std::uint16_t>(p[2] | (p[3] << 8));
    if (total < 4 || count == 0 || total < 4 + 4u * count) return ZERR_BAD_ARGUMENT;
    std::string table(reinterpret_cast<const char*>(p), total);
    std::size_t at = 4 + 4u * count;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t nameLen = u16At(table, 4 + 4 * i);
        std::size_t valueLen = u16At(table, 6 + 4 * i);
        if (valueLen < 2 || table.size() - at < nameLen + valueLen) return ZERR_BAD_ARGUMENT;
        at += nameLen;
        FindKey k;
        k.type = u16At(table, at);
        k.data = table.substr(at + 2, valueLen - 2);
        at += valueLen;
        out.push_back(std::move(k));
    }
    return 0;
}

// How a main entry compares with the keys over the sorted columns, the first key first;
// none when a key it reaches cannot be compared.
std::optional<int> compareEntry(const Index& x, std::uint32_t e, const std::vector<FindKey>& list,
                                std::uint16_t flags) {
    int combined = 0;
    for (std::size_t k = 0; k < list.size() && combined == 0; ++k) {
        std::optional<int> r = compareWithKey(x.keyValue(e, x.sortedColumns[k]), list[k], flags);
        if (!r) return std::nullopt;
        combined = *r;
    }
    return combined;
}

bool hit(std::uint16_t comparison, int combined) {
    return comparison == 0        ? combined == 0
           : comparison == 0x0040 ? combined < 0
           : comparison == 0x0080 ? combined <= 0
           : comparison == 0x0800 ? combined > 0
                                  : combined >= 0;
}

struct Found {
    Hit first, last{0, 0};
    std::uint32_t matches = 0;
    std::vector<std::uint32_t>* all = nullptr;  // every match, when asked for
    void take(Hit h) {
        if (all) all->push_back(h.entry);
        if (h.entry < first.entry) first = h;
        if (h.entry >= last.entry) last = h;
    }
    void add(std::uint32_t e) {
        take({e, 0});
        ++matches;
    }
    // The entries at [l, r) of a sorted table, at(i) giving the one at i.
    template <typename HitAt>
    void addRange(HitAt at, const RangeTree& t, std::size_t l, std::size_t r) {
        if (l >= r) return;
        if (r - l <= 64 || all) {  // a short run is read where it lies
            for (std::size_t i = l; i < r; ++i) take(at(i));
        } else {
            std::uint32_t least = first.entry, most = last.entry;
            t.query(l, r, least, most);
            if (least != first.entry) first = {least, 0};
            if (most != last.entry) last = {most, 0};
        }
        matches += static_cast<std::uint32_t>(r - l);
    }
};

// Every main entry compared in turn.
void findByWalk(const Index& x, const std::vector<FindKey>& list, std::uint16_t flags, std::uint16_t comparison,
                Found& f) {
    for (std::uint32_t e = 0; e < x.entries.size(); ++e) {
        const Entry& en = x.entries[e];
        if (en.category() || en.indent != 0) continue;  // only main documents are keyed
        std::optional<int> r = compareEntry(x, e, list, flags);
        if (r && hit(comparison, *r)) f.add(e);
    }
}

// The same answer by binary search over the entries sorted by the first key: the runs
// before and after the entries equal on it are taken whole, those equal on it are
// compared on the other keys.
void findBySearch(Index& x, const std::vector<FindKey>& list, std::uint16_t flags, std::uint16_t comparison, Found& f) {
    bool prefix = (flags & 0x0001) != 0;
    bool caseSensitive = !(flags & 0x0002);
    bool accentSensitive = !(flags & 0x0008);
    const FindTable& t = x.findTable(caseSensitive, accentSensitive);
    auto one = [&](std::uint32_t e) {
        std::optional<int> r = compareEntry(x, e, list, flags);
        if (r && hit(comparison, *r)) f.add(e);
    };
    for (std::uint32_t e : t.others) one(e);
    bool below = comparison == 0x0040 || comparison == 0x0080;
    bool above = comparison == 0x0800 || comparison == 0x0880;
    bool equalHits = comparison != 0x0040 && comparison != 0x0800;
    auto runs = [&](std::size_t lo, std::size_t hi, std::size_t size, auto at, const RangeTree& tree) {
        if (below) f.addRange(at, tree, 0, lo);
        if (above) f.addRange(at, tree, hi, size);
        if (list.size() == 1) {
            if (equalHits) f.addRange(at, tree, lo, hi);
        } else {
            for (std::size_t i = lo; i < hi; ++i) one(at(i).entry);
        }
    };
    if (!t.numbers.empty())
        if (std::optional<double> k = numberKey(list[0])) {
            std::size_t lo = boundary(t.numbers, [&](double v) { return compareNumbers(v, *k) < 0; });
            std::size_t hi = boundary(
                t.numbers, [&](double v) { return compareNumbers(v, *k) <= 0; }, lo);
            runs(
                lo, hi, t.numbers.size(), [&](std::size_t i) { return t.numberHits[i]; }, t.numberTree);
        }
    if (!t.texts.empty()) {
        // The texts equal to the key, or starting with it, lie from the first not less
        // than it up to the first past it: past it is from k + NUL for equal, and from k
        // with its last byte below 0xFF moved on for a prefix.
        std::string k = fold(list[0].data, caseSensitive, accentSensitive);
        std::size_t lo = t.textOrder.lowerBound(t.texts, k);
        std::size_t hi = t.texts.size();
        if (!prefix) {
            k.push_back('\0');
            hi = t.textOrder.lowerBound(t.texts, k);
        } else {
            while (!k.empty() && static_cast<unsigned char>(k.back()) == 0xFF) k.pop_back();
            if (!k.empty()) {
                k.back() = static_cast<char>(static_cast<unsigned char>(k.back()) + 1);
                hi = t.textOrder.lowerBound(t.texts, k);
            }
        }
        runs(
            lo, hi, t.texts.size(), [&](std::size_t i) { return t.textOrder.rows[i].hit; }, t.textTree);
    }
}

// The matches of a find on the collection brought up to date; ZERR_NOT_FOUND for none.
ZSTATUS findIn(Collection& c, const void* keys, std::uint16_t flags, Found& found) {
    if (!keys) return ZERR_BAD_ARGUMENT;
    std::uint16_t comparison = flags & 0x08C0;
    if (comparison != 0 && comparison != 0x0040 && comparison != 0x0080 && comparison != 0x0800 && comparison != 0x0880)
        return ZERR_BAD_ARGUMENT;
    std::vector<FindKey> list;
    if (ZSTATUS s = parseKeys(keys, list)) return s;
    if (ZSTATUS s = fresh(c)) return s;
    if (list.size() > c.ix->sortedColumns.size()) return ZERR_TOO_MANY_KEYS;
    if (settingInt("ZPH_FIND_WALK", 0) == 1) findByWalk(*c.ix, list, flags, comparison, found);
    else findBySearch(*c.ix, list, flags, comparison, found);
    return found.matches == 0 ? ZERR_NOT_FOUND : 0;
}

// ---- special text ----

ZSTATUS expand(const std::string& in, std::uint32_t noteID, const ZCOLLPOS* pos, const ZENTRYCOUNTS* counts,
               ZIDTABLE unread, const char* dbTitle, const char* viewName, std::string& out) {
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (static_cast<unsigned char>(in[i]) != 0x7F) {
            out.push_back(in[i]);
            continue;
        }
        if (i + 1 >= in.size()) return ZERR_BAD_ARGUMENT;
        switch (in[++i]) {
            case 'N':
                if (pos)
                    for (std::uint16_t l = 0; l <= pos->Level && l <= kMaxLevel; ++l)
                        out += (l ? "." : "") + std::to_string(pos->Ordinals[l]);
                break;
            case 'C': out += std::to_string(counts ? counts->children : 0); break;
            case 'D': out += std::to_string(counts ? counts->descendants : 0); break;
            case 'S': out += std::to_string(counts ? counts->siblings : 0); break;
            case 'U':
                if ((unread && zphIDIsPresent(unread, noteID)) || (counts && counts->unread)) out += '*';
                break;
            case 'T': out += dbTitle ? dbTitle : ""; break;
            case 'V': out += viewName ? viewName : ""; break;
            default: return ZERR_BAD_ARGUMENT;
        }
    }
    return 0;
}

ZSTATUS fileOf(ZDBHANDLE h, std::shared_ptr<DbFile>& out) {
    Database* db = databaseGet(h);
    if (!db) return ZERR_BAD_HANDLE;
    if (!db->file) return ZERR_BAD_ARGUMENT;
    out = db->file;
    return 0;
}

// The index "exists" once the view was opened without ZCOLL_OPEN_NOCREATE since its
// last design change: view_state remembers the design's modified time it was built for.
ZSTATUS indexState(const DbFile& file, std::uint32_t viewId, bool create, bool* exists) {
    sqlite3* conn = file.conn;
    // The modified time and the sequence number, which every update moves on.
    Statement note(conn, "SELECT modified, sequence FROM note WHERE note_id = ?1 AND deleted = 0");
    note.bind(1, viewId);
    if (note.step() != SQLITE_ROW) return ZERR_NOTE_NOT_FOUND;
    std::string modified = note.blob(0) + std::to_string(note.integer(1));
    Statement st(conn, "SELECT built, design_seen FROM view_state WHERE view_id = ?1");
    st.bind(1, viewId);
    *exists = st.step() == SQLITE_ROW && st.integer(0) && st.blob(1) == modified;
    // Written only when it changes, and never into a read-only file.
    if (!create || *exists) return 0;
    *exists = true;
    if (!file.writable) return 0;
    return transaction(conn, [&]() -> ZSTATUS {
        Statement put(conn, "INSERT OR REPLACE INTO view_state (view_id, built, design_seen) VALUES (?1, 1, ?2)");
        put.bind(1, viewId).bindBlob(2, modified.data(), modified.size());
        return put.step() == SQLITE_DONE ? 0 : ZERR_DISK;
    });
}

}  // namespace
}  // namespace zephrin

using namespace zephrin;

extern "C" {

ZSTATUS zphCollOpen(ZDBHANDLE viewDb, ZDBHANDLE dataDb, uint32_t viewNoteID, uint16_t flags, ZIDTABLE unread,
                    ZCOLLHANDLE* coll) {
    ZPH_ENTER("zphCollOpen");
    auto c = std::make_unique<Collection>();
    if (ZSTATUS s = fileOf(viewDb, c->viewFile)) return s;
    if (ZSTATUS s = fileOf(dataDb ? dataDb : viewDb, c->dataFile)) return s;
    if (!coll) return ZERR_BAD_ARGUMENT;
    c->design = viewNoteID == ZCOLL_DESIGN;
    c->viewNoteId = viewNoteID;
    if (c->design) {
        c->dataFile = c->viewFile;
    } else {
        Statement row(c->viewFile->conn, "SELECT class, deleted FROM note WHERE note_id = ?1");
        row.bind(1, viewNoteID);
        if (row.step() != SQLITE_ROW || row.integer(1)) return ZERR_NOTE_NOT_FOUND;
        if (!(row.integer(0) & ZNOTE_CLASS_VIEW)) return ZERR_BAD_ARGUMENT;
        bool exists = false;
        if (ZSTATUS s = indexState(*c->viewFile, viewNoteID, !(flags & ZCOLL_OPEN_NOCREATE), &exists)) return s;
        if (!exists) return ZERR_NO_COLLECTION;
    }
    if (unread) {
        std::uint32_t id = 0;
        for (int more = zphIDScan(unread, 1, &id); more; more = zphIDScan(unread, 0, &id)) c->unread.push_back(id);
        std::sort(c->unread.begin(), c->unread.end());
    }
    c->viewLog = watch(c->viewFile->conn);
    c->dataLog = watch(c->dataFile->conn);
    if (!c->viewLog || !c->dataLog) return ZERR_DISK;
    if (ZSTATUS s = c->refresh()) return s;
    ZCOLLHANDLE h = collIssue(std::move(c));
    if (!h) return ZERR_NO_MEMORY;
    *coll = h;
    return 0;
}

ZSTATUS zphCollClose(ZCOLLHANDLE coll) {
    ZPH_ENTER("zphCollClose");
    if (!collGet(coll)) return ZERR_BAD_HANDLE;
    handleRelease(collSlots()[coll], Kind::Collection);
    collSlots()[coll] = 0;
    return 0;
}

ZSTATUS zphCollReadEntries(ZCOLLHANDLE coll, ZCOLLPOS* pos, uint16_t skipCode, uint32_t skipCount, uint16_t returnCode,
                           uint32_t returnCount, uint16_t mask, ZMEMHANDLE* buffer, uint16_t* bufferLen,
                           uint32_t* skipped, uint32_t* returned, uint16_t* signal) {
    ZPH_ENTER("zphCollReadEntries");
    Collection* c = collGet(coll);
    if (!c) return ZERR_BAD_HANDLE;
    if (!pos || (returnCount > 0 && !buffer) || !validCode(skipCode) || !validCode(returnCode))
        return ZERR_BAD_ARGUMENT;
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
        setPosition(*c, at, *pos);
        if (out.size() + bytes.size() > kMaxBuffer) {
            if (signal) *signal = ZREAD_SIGNAL_MORE;
            break;  // the position names the first entry not returned
        }
        out += bytes;
        if (++count == returnCount || (returnCode & 0xFF) == ZNAV_CURRENT) break;
        std::uint32_t next = ret.move(at, returnCode);
        if (next == kNone) break;  // left on the last entry returned
        at = next;
    }
    if (returned) *returned = count;
    if (count == 0) return 0;
    ZMEMHANDLE h = 0;
    if (ZSTATUS s = zphMemAlloc(0, static_cast<std::uint32_t>(out.size()), &h)) return s;
    std::uint32_t size = 0;
    std::memcpy(memoryBytes(h, &size), out.data(), out.size());
    *buffer = h;
    if (bufferLen) *bufferLen = static_cast<std::uint16_t>(out.size());
    return 0;
}

ZSTATUS zphCollFindByKey(ZCOLLHANDLE coll, const void* keys, uint16_t flags, ZCOLLPOS* pos, uint32_t* count) {
    ZPH_ENTER("zphCollFindByKey");
    Collection* c = collGet(coll);
    if (!c) return ZERR_BAD_HANDLE;
    if (!pos) return ZERR_BAD_ARGUMENT;
    if (count) *count = 0;
    Found found;
    if (ZSTATUS s = findIn(*c, keys, flags, found)) return s;
    std::uint16_t comparison = flags & 0x08C0;
    Hit at = comparison == 0x0040 || comparison == 0x0080 ? found.last : found.first;
    if (at.top) {  // known without reading the entry
        pos->Level = 0;
        std::fill(std::begin(pos->Ordinals), std::end(pos->Ordinals), 0u);
        pos->Ordinals[0] = at.top;
    } else {
        setPosition(*c, at.entry, *pos);
    }
    if (count) *count = found.matches;
    return 0;
}

ZSTATUS zphCollFindMatches(ZCOLLHANDLE coll, const void* keys, uint16_t flags, ZMEMHANDLE* matches, uint32_t* count) {
    ZPH_ENTER("zphCollFindMatches");
    Collection* c = collGet(coll);
    if (!c) return ZERR_BAD_HANDLE;
    if (!matches || !count) return ZERR_BAD_ARGUMENT;
    *matches = 0;
    *count = 0;
    std::vector<std::uint32_t> all;
    Found found;
    found.all = &all;
    if (ZSTATUS s = findIn(*c, keys, flags, found)) return s;
    // Entry numbers are outline order.
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    std::string out;
    for (std::uint32_t e : all) out += entryBytes(*c, e, ZREAD_NOTEID | ZREAD_POSITION);
    ZMEMHANDLE h = 0;
    if (ZSTATUS s = zphMemAlloc(0, static_cast<std::uint32_t>(out.size()), &h)) return s;
    std::uint32_t size = 0;
    std::memcpy(memoryBytes(h, &size), out.data(), out.size());
    *matches = h;
    *count = static_cast<std::uint32_t>(all.size());
    return 0;
}

ZSTATUS zphCollExpandSpecialText(const char* in, uint16_t inLen, char* out, uint16_t cap, uint32_t noteID,
                                 const ZCOLLPOS* pos, const ZENTRYCOUNTS* counts, ZIDTABLE unread, ZIDTABLE,
                                 const char* dbTitle, const char* viewName, uint16_t* outLen) {
    ZPH_ENTER("zphCollExpandSpecialText");
    if (!in || !out || !outLen) return ZERR_BAD_ARGUMENT;
    std::string text = inLen == 0xFFFF ? std::string(in) : std::string(in, inLen);
    std::string result;
    if (ZSTATUS s = expand(text, noteID, pos, counts, unread, dbTitle, viewName, result)) return s;
    if (result.size() > cap) return ZERR_BUFFER_TOO_SMALL;
    std::memcpy(out, result.data(), result.size());
    *outLen = static_cast<uint16_t>(result.size());
    return 0;
}

ZSTATUS zphCollGetChangeCount(ZCOLLHANDLE coll, uint32_t* count) {
    ZPH_ENTER("zphCollGetChangeCount");
    Collection* c = collGet(coll);
    if (!c) return ZERR_BAD_HANDLE;
    if (!count) return ZERR_BAD_ARGUMENT;
    if (ZSTATUS s = fresh(*c)) return s;
    *count = c->ix->changeCount;
    return 0;
}

ZSTATUS zphCollGetEntryKey(ZCOLLHANDLE coll, const ZCOLLPOS* pos, void* key, uint32_t cap, uint32_t* len) {
    ZPH_ENTER("zphCollGetEntryKey");
    Collection* c = collGet(coll);
    if (!c) return ZERR_BAD_HANDLE;
    if (!pos || !len || (cap && !key)) return ZERR_BAD_ARGUMENT;
    if (ZSTATUS s = fresh(*c)) return s;
    std::uint32_t e = beforeFirst(*pos) ? kNone : entryAt(*c, *pos);
    if (e == kNone) return ZERR_NOT_FOUND;
    std::string bytes = entryKey(*c->ix, e);
    *len = static_cast<uint32_t>(bytes.size());
    if (bytes.size() <= cap) std::memcpy(key, bytes.data(), bytes.size());
    return 0;
}

namespace {

ZSTATUS locate(ZCOLLHANDLE coll, const void* key, uint32_t len, uint16_t levels, ZCOLLPOS* pos, int* exact, bool byNote,
               bool last) {
    Collection* c = collGet(coll);
    if (!c) return ZERR_BAD_HANDLE;
    if (!key || !len || !pos || !exact) return ZERR_BAD_ARGUMENT;
    if (ZSTATUS s = fresh(*c)) return s;
    std::vector<KeyStep> steps;
    if (!parseEntryKey(std::string(static_cast<const char*>(key), len), steps)) return ZERR_BAD_ARGUMENT;
    if (levels && levels < steps.size()) steps.resize(levels);
    bool same = false;
    std::uint32_t e = locateKey(*c->ix, steps, &same, byNote, last);
    *exact = same ? 1 : 0;
    if (e >= c->ix->entries.size()) return ZERR_NOT_FOUND;
    setPosition(*c, e, *pos);
    return 0;
}

}  // namespace

ZSTATUS zphCollLocate(ZCOLLHANDLE coll, const void* key, uint32_t len, uint16_t levels, ZCOLLPOS* pos, int* exact) {
    ZPH_ENTER("zphCollLocate");
    return locate(coll, key, len, levels, pos, exact, false, false);
}

ZSTATUS zphCollLocateByNote(ZCOLLHANDLE coll, const void* key, uint32_t len, uint16_t levels, int last, ZCOLLPOS* pos,
                            int* exact) {
    ZPH_ENTER("zphCollLocateByNote");
    return locate(coll, key, len, levels, pos, exact, true, last != 0);
}

}  // extern "C"
