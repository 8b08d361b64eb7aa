// The collection engine: the outline of an index, its categories and responses.

#include "platform/zephrin/collection.h"

namespace zephrin {
namespace coll {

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

}  // namespace coll
}  // namespace zephrin
