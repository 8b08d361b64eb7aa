// The collection engine: the index of a view, folder or the design notes, built in
// memory from the design and the documents, and read by navigation codes and keys.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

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

// ---- change watch: every write of notes, items or folder contents on a connection bumps
// its counter, so an open collection knows its index is stale ----

void bump(sqlite3_context* ctx, int, sqlite3_value**) { ++*static_cast<std::uint64_t*>(sqlite3_user_data(ctx)); }

void dropCounter(void* p) { delete static_cast<std::uint64_t*>(p); }

const std::uint64_t* watch(sqlite3* conn) {
    static std::map<sqlite3*, std::uint64_t*> counters;
    {
        Statement has(conn, "SELECT 1 FROM sqlite_temp_master WHERE type = 'trigger' AND name = 'zph_watch_note_ins'");
        auto it = counters.find(conn);
        if (has.step() == SQLITE_ROW && it != counters.end()) return it->second;
    }
    auto* counter = new std::uint64_t(0);
    if (sqlite3_create_function_v2(conn, "zph_changed", 0, SQLITE_UTF8, counter, &bump, nullptr, nullptr,
                                   &dropCounter) != SQLITE_OK)
        return nullptr;  // the connection freed the counter
    static const char* const kTriggers[][2] = {
        {"zph_watch_note_ins", "AFTER INSERT ON main.note"},
        {"zph_watch_note_del", "AFTER DELETE ON main.note"},
        {"zph_watch_note_upd", "AFTER UPDATE OF class, deleted, modified, unid ON main.note"},
        {"zph_watch_item_ins", "AFTER INSERT ON main.item"},
        {"zph_watch_item_del", "AFTER DELETE ON main.item"},
        {"zph_watch_item_upd", "AFTER UPDATE ON main.item"},
        {"zph_watch_member_ins", "AFTER INSERT ON main.folder_member"},
        {"zph_watch_member_del", "AFTER DELETE ON main.folder_member"},
    };
    for (const auto& t : kTriggers) {
        std::string sql =
            std::string("CREATE TEMP TRIGGER IF NOT EXISTS ") + t[0] + " " + t[1] + " BEGIN SELECT zph_changed(); END";
        if (sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return nullptr;
    }
    counters[conn] = counter;
    return counter;
}

// ---- values and sort keys ----

struct Key {
    std::uint8_t rank = 0;  // 0 empty, 1 number, 2 time, 3 text
    double num = 0;
    std::uint64_t time = 0;
    std::string text;
};

int compareKeys(const Key& a, const Key& b) {
    if (a.rank != b.rank) return a.rank < b.rank ? -1 : 1;
    switch (a.rank) {
        case 1: return a.num < b.num ? -1 : (a.num > b.num ? 1 : 0);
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

// ---- the collection ----

struct Doc {
    std::uint32_t id = 0;
    std::uint16_t cls = 0;
    FormulaNoteFacts facts;
    std::vector<std::string> values;  // per column, typed; empty for constant columns
    std::vector<Key> sortKeys;        // per document sort spec
    std::string summary;              // design collection: the prebuilt summary table
};

struct Entry {
    std::uint32_t noteId = 0;
    std::uint32_t doc = kNone;  // kNone for a category
    std::uint32_t parent = kNone;
    std::uint32_t end = 0;  // one past the last descendant
    std::uint16_t level = 0;
    std::uint16_t indent = 0;
    std::uint16_t cls = 0;
    std::uint16_t catColumn = 0;
    std::string catValue;  // typed
    bool notCategorized = false;
    bool category() const { return doc == kNone; }
};

struct Collection : Object {
    std::shared_ptr<DbFile> viewFile, dataFile;
    std::uint32_t viewNoteId = 0;
    bool design = false;
    std::vector<std::uint32_t> unread;  // sorted

    // The design, read at every build.
    std::vector<view::Column> columns;
    std::vector<Prepared> columnFormulas;
    std::vector<bool> positional;  // evaluated per entry (the entry number)
    std::vector<std::size_t> summaryColumns;
    std::vector<std::size_t> sortedColumns;  // for keys: sorted or categorized, in column order

    // The index.
    std::vector<Doc> docs;
    std::vector<Entry> entries;  // outline order
    std::vector<std::vector<std::uint32_t>> kids;
    std::vector<std::uint32_t> roots;
    std::vector<std::uint32_t> ordinal;  // 1-based among siblings

    const std::uint64_t* viewWatch = nullptr;
    const std::uint64_t* dataWatch = nullptr;
    std::uint64_t viewSeen = 0, dataSeen = 0;

    bool isUnread(std::uint32_t id) const { return std::binary_search(unread.begin(), unread.end(), id); }
    bool stale() const { return (viewWatch && *viewWatch != viewSeen) || (dataWatch && *dataWatch != dataSeen); }
    ZSTATUS build();
    ZSTATUS buildDesign();
    ZSTATUS buildView();
    std::string summaryOf(std::uint32_t e);
    std::string numberOf(std::uint32_t e) const;
};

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

ZSTATUS Collection::build() {
    docs.clear();
    entries.clear();
    kids.clear();
    roots.clear();
    ordinal.clear();
    ZSTATUS s = design ? buildDesign() : buildView();
    if (s) {
        docs.clear();
        entries.clear();
        kids.clear();
        roots.clear();
        ordinal.clear();
        return s;
    }
    kids.assign(entries.size(), {});
    ordinal.assign(entries.size(), 0);
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        auto& list = entries[i].parent == kNone ? roots : kids[entries[i].parent];
        list.push_back(i);
        ordinal[i] = static_cast<std::uint32_t>(list.size());
    }
    viewSeen = viewWatch ? *viewWatch : 0;
    dataSeen = dataWatch ? *dataWatch : 0;
    return 0;
}

// Every design note of the database, one level, in note-ID order.
ZSTATUS Collection::buildDesign() {
    columns.clear();
    columnFormulas.clear();
    positional.clear();
    summaryColumns.clear();
    sortedColumns.clear();
    sqlite3* conn = viewFile->conn;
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
    return rc == SQLITE_DONE ? 0 : ZERR_DISK;
}

// The tree of a view or folder while it is built: categories and document occurrences.
struct Node {
    std::uint32_t doc = kNone;  // kNone: a category
    std::uint16_t catColumn = 0;
    Key key;
    std::string catValue;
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

ZSTATUS Collection::buildView() {
    sqlite3* vconn = viewFile->conn;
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
    bool folder = false;
    if (const StoredItem* f = view::firstItem(design, "$Flags")) {
        std::vector<std::string> t = view::textEntries(f->type, f->data);
        folder = !t.empty() && view::isFolderFlags(t[0]);
    }
    Prepared selection;
    bool selectAll = true;
    if (const StoredItem* f = view::firstItem(design, "$Formula");
        f && !folder && f->type == 0x0600 && !f->data.empty()) {
        selection = prepare(f->data);
        selectAll = false;
    }
    std::vector<view::CollationKey> collation;
    if (const StoredItem* c = view::firstItem(design, "$Collation"); c && c->type == 0x0002)
        if (ZSTATUS s = view::decodeCollation(c->data, collation)) return s;

    columns = d.columns;
    columnFormulas.clear();
    positional.assign(columns.size(), false);
    summaryColumns.clear();
    sortedColumns.clear();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const view::Column& c = columns[i];
        columnFormulas.push_back(c.formula.empty() ? Prepared{} : prepare(c.formula));
        positional[i] = !c.formula.empty() && mentionsDocNumber(c.formula);
        if (!c.itemName.empty() && c.constant.empty()) summaryColumns.push_back(i);
        if (c.flags1 & (view::kColSorted | view::kColCategorized)) sortedColumns.push_back(i);
    }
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
    std::vector<SortSpec> catSpecs, docSpecs;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].flags1 & view::kColCategorized) {
            auto it = std::find_if(specs.begin(), specs.end(), [&](const SortSpec& s) { return s.column == i; });
            catSpecs.push_back(it != specs.end() ? *it : specOfColumn(i));
        }
    for (const SortSpec& s : specs)
        if (!(columns[s.column].flags1 & view::kColCategorized)) docSpecs.push_back(s);

    // Folder contents.
    std::vector<std::uint32_t> members;
    if (folder) {
        Statement m(vconn, "SELECT note_id FROM folder_member WHERE folder_id = ?1 ORDER BY note_id");
        m.bind(1, viewNoteId);
        while (m.step() == SQLITE_ROW) members.push_back(static_cast<std::uint32_t>(m.integer(0)));
    }

    // The documents, their items read in one pass.
    sqlite3* dconn = dataFile->conn;
    Statement notes(dconn,
                    "SELECT note_id, class, unid, modified, accessed FROM note WHERE deleted = 0 AND (class & 1) != 0"
                    " ORDER BY note_id");
    Statement items(dconn,
                    "SELECT i.note_id, i.name, i.flags, i.value FROM item i JOIN note n ON n.note_id = i.note_id"
                    " WHERE n.deleted = 0 AND (n.class & 1) != 0 ORDER BY i.note_id, i.position");
    int irc = items.step();
    std::map<std::string, std::uint32_t> byUnid;
    std::vector<std::string> parentUnid;
    int rc;
    while ((rc = notes.step()) == SQLITE_ROW) {
        std::uint32_t id = static_cast<std::uint32_t>(notes.integer(0));
        std::vector<StoredItem> its;
        while (irc == SQLITE_ROW && static_cast<std::uint32_t>(items.integer(0)) < id) irc = items.step();
        while (irc == SQLITE_ROW && static_cast<std::uint32_t>(items.integer(0)) == id) {
            std::string value = items.blob(3);
            if (value.size() >= 2) {
                StoredItem it;
                it.name = items.blob(1);
                it.flags = static_cast<std::uint16_t>(items.integer(2));
                it.type = u16At(value, 0);
                it.data = value.substr(2);
                its.push_back(std::move(it));
            }
            irc = items.step();
        }
        if (folder && !std::binary_search(members.begin(), members.end(), id)) continue;
        Doc doc;
        doc.id = id;
        doc.cls = static_cast<std::uint16_t>(notes.integer(1) & ~ZNOTE_CLASS_DEFAULT);
        std::string unid = notes.blob(2);
        std::string modified = notes.blob(3), accessed = notes.blob(4);
        doc.facts.noteID = id;
        if (unid.size() == sizeof(ZUNID)) std::memcpy(&doc.facts.created, unid.data() + 8, sizeof(ZTIME));
        if (modified.size() == sizeof(ZTIME)) std::memcpy(&doc.facts.modified, modified.data(), sizeof(ZTIME));
        if (accessed.size() == sizeof(ZTIME)) std::memcpy(&doc.facts.accessed, accessed.data(), sizeof(ZTIME));
        accessedOf(*dataFile, id, doc.facts.accessed);
        DocItems fi(its, doc.facts);
        if (!selectAll) {
            formula::Outcome o;
            if (!selection.ok || formula::evaluate(selection.program, &fi, o) != 0 || !o.isTrue)
                continue;  // a selection that fails leaves the document out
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
        std::string parent;
        if (const StoredItem* ref = view::firstItem(its, "$REF"); ref && ref->type == 0x0004 && ref->data.size() >= 18)
            parent = ref->data.substr(2, 16);
        byUnid[unid] = static_cast<std::uint32_t>(docs.size());
        parentUnid.push_back(parent);
        docs.push_back(std::move(doc));
    }
    if (rc != SQLITE_DONE || (irc != SQLITE_DONE && irc != SQLITE_ROW)) return ZERR_DISK;

    // Responses hang under their selected parents; a response whose parent is not in the
    // view is left out. A flat view has none.
    bool flat = (d.tableFlags & view::kTableFlat) != 0;
    std::vector<std::vector<std::uint32_t>> responses(docs.size());
    std::vector<std::uint32_t> mains;
    for (std::uint32_t i = 0; i < docs.size(); ++i) {
        if (flat || parentUnid[i].empty()) {
            mains.push_back(i);
            continue;
        }
        auto it = byUnid.find(parentUnid[i]);
        if (it != byUnid.end() && it->second != i) responses[it->second].push_back(i);
    }

    std::vector<Node> nodes(1);  // node 0 is the root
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
        for (const SortSpec& s : catSpecs) {
            Parsed p = parseValue(docs[m].values[s.column], s.caseSensitive, s.accentSensitive);
            if (p.keys.empty()) {
                p.keys.push_back(Key{});
                p.raws.push_back(typed(0x0500, kNotCategorized));
            }
            std::vector<std::uint32_t> next;
            for (std::uint32_t parent : at)
                for (std::size_t v = 0; v < p.keys.size(); ++v) {
                    std::string code = keyCode(p.keys[v]);
                    auto found = nodes[parent].catIndex.find(code);
                    std::uint32_t idx;
                    if (found != nodes[parent].catIndex.end()) {
                        idx = found->second;
                    } else {
                        Node n;
                        n.catColumn = static_cast<std::uint16_t>(s.column);
                        n.key = p.keys[v];
                        n.catValue = p.raws[v];
                        nodes.push_back(std::move(n));
                        idx = static_cast<std::uint32_t>(nodes.size() - 1);
                        nodes[parent].catIndex[code] = idx;
                        nodes[parent].kids.push_back(idx);
                    }
                    if (std::find(next.begin(), next.end(), idx) == next.end()) next.push_back(idx);
                }
            at = std::move(next);
        }
        for (std::uint32_t parent : at) addDoc(parent, m);
    }

    // Order among siblings: categories by their value ("(Not Categorized)" first),
    // documents by their sort keys, then by note ID.
    auto docLess = [&](std::uint32_t a, std::uint32_t b) {
        const Doc& x = docs[nodes[a].doc];
        const Doc& y = docs[nodes[b].doc];
        for (std::size_t k = 0; k < docSpecs.size(); ++k) {
            int c = compareKeys(x.sortKeys[k], y.sortKeys[k]);
            if (c) return docSpecs[k].descending ? c > 0 : c < 0;
        }
        return x.id < y.id;
    };
    auto catLess = [&](std::uint32_t a, std::uint32_t b) {
        const Node& x = nodes[a];
        const Node& y = nodes[b];
        if ((x.key.rank == 0) != (y.key.rank == 0)) return x.key.rank == 0;
        bool desc = false;
        for (const SortSpec& s : catSpecs)
            if (s.column == x.catColumn) desc = s.descending;
        int c = compareKeys(x.key, y.key);
        return desc ? c > 0 : c < 0;
    };
    auto sortKids = [&](std::vector<std::uint32_t>& list) {
        if (!list.empty() && nodes[list[0]].doc == kNone) std::sort(list.begin(), list.end(), catLess);
        else std::stable_sort(list.begin(), list.end(), docLess);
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
    Frame root{0, kNone, 0, 0, 0, nodes[0].kids};
    sortKids(root.list);
    stack.push_back(std::move(root));
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.list.size()) {
            if (f.entry != kNone) entries[f.entry].end = static_cast<std::uint32_t>(entries.size());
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
            e.catValue = nodes[child].catValue;
            e.notCategorized = nodes[child].key.rank == 0;
            e.indent =
                static_cast<std::uint16_t>(std::find_if(catSpecs.begin(), catSpecs.end(),
                                                        [&](const SortSpec& s) { return s.column == e.catColumn; }) -
                                           catSpecs.begin());
            list = nodes[child].kids;
        } else {
            std::uint32_t doc = nodes[child].doc;
            bool response = f.entry != kNone && !entries[f.entry].category();
            e.doc = doc;
            e.noteId = docs[doc].id;
            e.cls = docs[doc].cls;
            e.indent = response ? static_cast<std::uint16_t>(f.indent + 1) : 0;
            for (std::uint32_t r : responses[doc]) {
                Node n;
                n.doc = r;
                nodes.push_back(std::move(n));
                list.push_back(static_cast<std::uint32_t>(nodes.size() - 1));
            }
        }
        sortKids(list);
        std::uint32_t idx = static_cast<std::uint32_t>(entries.size());
        std::uint16_t indent = e.indent;
        entries.push_back(std::move(e));
        stack.push_back(Frame{child, idx, level, indent, 0, std::move(list)});
    }
    return 0;
}

std::string Collection::numberOf(std::uint32_t e) const {
    std::vector<std::uint32_t> path;
    for (std::uint32_t i = e; i != kNone; i = entries[i].parent) path.push_back(ordinal[i]);
    std::string out;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if (!out.empty()) out += '.';
        out += std::to_string(*it);
    }
    return out;
}

// The summary table of an entry: one item per column with an item name and no constant.
std::string Collection::summaryOf(std::uint32_t e) {
    const Entry& en = entries[e];
    if (design) return docs[en.doc].summary;
    std::vector<std::pair<const std::string*, std::string>> items;
    for (std::size_t c : summaryColumns) {
        std::string v;
        if (en.category()) {
            v = c == en.catColumn ? en.catValue : emptyText();
        } else if (positional[c]) {
            // The entry number is known only in the built tree: evaluate here.
            Doc& d = docs[en.doc];
            std::vector<StoredItem> its;
            view::loadItems(dataFile->conn, d.id, its);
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

// ---- positions and moves ----

bool beforeFirst(const ZCOLLPOS& p) { return p.Level == 0 && p.Ordinals[0] == 0; }

std::uint32_t entryAt(const Collection& c, const ZCOLLPOS& p) {
    if (p.Level > kMaxLevel) return kNone;
    const std::vector<std::uint32_t>* list = &c.roots;
    std::uint32_t idx = kNone;
    for (std::uint16_t i = 0; i <= p.Level; ++i) {
        std::uint32_t o = p.Ordinals[i];
        if (o == 0 || o > list->size()) return kNone;
        idx = (*list)[o - 1];
        list = &c.kids[idx];
    }
    return idx;
}

void setPosition(const Collection& c, std::uint32_t e, ZCOLLPOS& p) {
    std::uint32_t ords[kMaxLevel + 1] = {};
    std::uint16_t level = c.entries[e].level;
    for (std::uint32_t i = e; i != kNone; i = c.entries[i].parent) ords[c.entries[i].level] = c.ordinal[i];
    p.Level = level;
    for (std::uint16_t i = 0; i <= kMaxLevel; ++i) p.Ordinals[i] = i <= level ? ords[i] : 0;
}

struct Mover {
    const Collection& c;
    bool useMin = false, useMax = false;
    std::uint16_t minL = 0, maxL = kMaxLevel;
    std::uint32_t start = kNone;  // the entry the read started from (code 17)

    std::uint16_t level(std::uint32_t e) const { return c.entries[e].level; }
    bool inLevels(std::uint32_t e) const { return !(useMin && level(e) < minL) && !(useMax && level(e) > maxL); }
    bool isDoc(std::uint32_t e) const { return !c.entries[e].category(); }
    bool isMain(std::uint32_t e) const { return isDoc(e) && c.entries[e].indent == 0; }
    bool unread(std::uint32_t e) const { return isDoc(e) && c.isUnread(c.entries[e].noteId); }
    const std::vector<std::uint32_t>& siblings(std::uint32_t e) const {
        return c.entries[e].parent == kNone ? c.roots : c.kids[c.entries[e].parent];
    }

    // Outline order forwards or backwards from `from` to the first entry that passes;
    // an entry above MinLevel ends the walk, one below MaxLevel is passed over.
    template <typename Pred>
    std::uint32_t scan(std::uint32_t from, bool forward, std::uint32_t limit, Pred pred) const {
        std::uint32_t n = static_cast<std::uint32_t>(c.entries.size());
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
            case ZNAV_PARENT: return checked(c.entries[e].parent);
            case ZNAV_CHILD:
                if (c.kids[e].empty() || (useMax && level(e) + 1 > maxL)) return kNone;
                return checked(c.kids[e][0]);
            case ZNAV_NEXT_SIBLING:
            case ZNAV_PREV_SIBLING: {
                const auto& s = siblings(e);
                std::uint32_t o = c.ordinal[e];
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
                while (i != kNone && !isMain(i)) i = c.entries[i].parent;
                return checked(i);
            }
            case ZNAV_NEXT_MAIN: return scan(e, true, all, [&](std::uint32_t i) { return isMain(i); });
            case ZNAV_PREV_MAIN: return scan(e, false, all, [&](std::uint32_t i) { return isMain(i); });
            case ZNAV_NEXT_DESCENDANT: return scan(e, true, start == kNone ? all : c.entries[start].end, any);
            case ZNAV_NEXT_UNREAD_MAIN:
                return scan(e, true, all, [&](std::uint32_t i) { return isMain(i) && unread(i); });
            case ZNAV_PREV_UNREAD_MAIN:
                return scan(e, false, all, [&](std::uint32_t i) { return isMain(i) && unread(i); });
            case ZNAV_NEXT_PARENT: {
                std::uint16_t l = level(e);
                return scan(e, true, all, [&](std::uint32_t i) { return level(i) < l; });
            }
            case ZNAV_PREV_PARENT: {
                std::uint32_t p = c.entries[e].parent;
                if (p == kNone || c.ordinal[p] < 2) return kNone;
                return checked(siblings(p)[c.ordinal[p] - 2]);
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
    const Entry& en = c.entries[e];
    std::string out;
    if (mask & ZREAD_NOTEID) putU32(out, en.noteId);
    if (mask & ZREAD_NOTECLASS) putU16(out, en.cls);
    if (mask & ZREAD_SIBLINGS)
        putU32(out, static_cast<std::uint32_t>(en.parent == kNone ? c.roots.size() : c.kids[en.parent].size()));
    if (mask & ZREAD_CHILDREN) putU32(out, static_cast<std::uint32_t>(c.kids[e].size()));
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
    if (mask & ZREAD_SUMMARY) out += c.summaryOf(e);
    return out;
}

ZSTATUS fresh(Collection& c) { return c.stale() ? c.build() : 0; }

// ---- find by key ----

struct FindKey {
    std::uint16_t type = 0;
    std::string data;
};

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
        double k;
        if (key.type == 0x0300 && key.data.size() == 8) {
            std::memcpy(&k, key.data.data(), 8);
        } else {
            std::string t = keyText;
            char* end = nullptr;
            k = std::strtod(t.c_str(), &end);
            while (end && (*end == ' ' || *end == '\t')) ++end;
            if (t.empty() || !end || *end != '\0') return std::nullopt;
        }
        for (const Key& v : parseValue(value, true, true).keys) results.push_back(v.num < k ? -1 : (v.num > k ? 1 : 0));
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
ZSTATUS indexState(sqlite3* conn, std::uint32_t viewId, bool create, bool* exists) {
    // The modified time and the sequence number, which every update moves on.
    Statement note(conn, "SELECT modified, sequence FROM note WHERE note_id = ?1 AND deleted = 0");
    note.bind(1, viewId);
    if (note.step() != SQLITE_ROW) return ZERR_NOTE_NOT_FOUND;
    std::string modified = note.blob(0) + std::to_string(note.integer(1));
    if (!create) {
        Statement st(conn, "SELECT built, design_seen FROM view_state WHERE view_id = ?1");
        st.bind(1, viewId);
        *exists = st.step() == SQLITE_ROW && st.integer(0) && st.blob(1) == modified;
        return 0;
    }
    *exists = true;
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
        if (ZSTATUS s = indexState(c->viewFile->conn, viewNoteID, !(flags & ZCOLL_OPEN_NOCREATE), &exists)) return s;
        if (!exists) return ZERR_NO_COLLECTION;
    }
    if (unread) {
        std::uint32_t id = 0;
        for (int more = zphIDScan(unread, 1, &id); more; more = zphIDScan(unread, 0, &id)) c->unread.push_back(id);
        std::sort(c->unread.begin(), c->unread.end());
    }
    c->viewWatch = watch(c->viewFile->conn);
    c->dataWatch = watch(c->dataFile->conn);
    if (!c->viewWatch || !c->dataWatch) return ZERR_DISK;
    if (ZSTATUS s = c->build()) return s;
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
            next = (skipCode & 0xFF) == ZNAV_NEXT && !c->entries.empty() ? 0 : kNone;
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
    if (!keys || !pos) return ZERR_BAD_ARGUMENT;
    if (count) *count = 0;
    std::uint16_t comparison = flags & 0x08C0;
    if (comparison != 0 && comparison != 0x0040 && comparison != 0x0080 && comparison != 0x0800 && comparison != 0x0880)
        return ZERR_BAD_ARGUMENT;
    std::vector<FindKey> list;
    if (ZSTATUS s = parseKeys(keys, list)) return s;
    if (ZSTATUS s = fresh(*c)) return s;
    if (list.size() > c->sortedColumns.size()) return ZERR_TOO_MANY_KEYS;
    std::uint32_t first = kNone, last = kNone, matches = 0;
    for (std::uint32_t e = 0; e < c->entries.size(); ++e) {
        const Entry& en = c->entries[e];
        if (en.category() || en.indent != 0)
            continue;  // only main documents are keyed; responses sort under their parents
        int combined = 0;
        bool comparable = true;
        for (std::size_t k = 0; k < list.size() && combined == 0; ++k) {
            // A categorized column compares the category the entry is under, so that the
            // matches of a document filed under several values stay together.
            std::size_t col = c->sortedColumns[k];
            const std::string* value = &c->docs[en.doc].values[col];
            if (c->columns[col].flags1 & view::kColCategorized)
                for (std::uint32_t a = en.parent; a != kNone; a = c->entries[a].parent)
                    if (c->entries[a].category() && c->entries[a].catColumn == col) {
                        value = c->entries[a].notCategorized ? &emptyText() : &c->entries[a].catValue;
                        break;
                    }
            std::optional<int> r = compareWithKey(*value, list[k], flags);
            if (!r) {
                comparable = false;
                break;
            }
            combined = *r;
        }
        if (!comparable) continue;
        bool hit = comparison == 0        ? combined == 0
                   : comparison == 0x0040 ? combined < 0
                   : comparison == 0x0080 ? combined <= 0
                   : comparison == 0x0800 ? combined > 0
                                          : combined >= 0;
        if (!hit) continue;
        if (first == kNone) first = e;
        last = e;
        ++matches;
    }
    if (matches == 0) return ZERR_NOT_FOUND;
    setPosition(*c, (comparison == 0x0040 || comparison == 0x0080) ? last : first, *pos);
    if (count) *count = matches;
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

}  // extern "C"
