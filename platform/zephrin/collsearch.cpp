// The collection engine: entry keys, and find by key.

#include "platform/zephrin/collection.h"

namespace zephrin {
namespace coll {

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

}  // namespace coll
}  // namespace zephrin

using namespace zephrin;
using namespace zephrin::coll;

extern "C" {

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
