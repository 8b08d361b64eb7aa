// The collection engine: the index of a view, folder or the design notes, built in
// memory from the design and the documents.

#include "platform/zephrin/collection.h"

namespace zephrin {
namespace coll {

// ---- change log: every write of notes, items or folder contents on a connection adds
// the note's ID, so that an index knows that it is stale and which documents changed ----

constexpr std::size_t kLogKeep = std::size_t{1} << 20;

// Runs inside SQLite each time a trigger made by watch() fires, with the note ID as its argument.
// A position in the log is base plus an offset, so dropping the oldest half must raise base by the
// same number: at 1048576 IDs, 524288 go and base grows by 524288. A reader whose position is now
// below base gets false from since() and builds its index anew.
void logChange(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    auto* log = static_cast<ChangeLog*>(sqlite3_user_data(ctx));
    if (log->ids.size() >= kLogKeep) {
        std::size_t drop = log->ids.size() / 2;
        log->ids.erase(log->ids.begin(), log->ids.begin() + static_cast<std::ptrdiff_t>(drop));
        log->base += drop;
    }
    log->ids.push_back(argc > 0 ? static_cast<std::uint32_t>(sqlite3_value_int64(argv[0])) : 0);
}

// SQLite calls this when the connection closes, when the function is replaced, or when registering
// it fails. The pointers kept in watch() therefore do not own their logs.
void dropLog(void* p) { delete static_cast<ChangeLog*>(p); }

// Returns the one log of a connection, setting it up on the first call. Log and triggers live
// exactly in that connection, so two files on different connections have separate positions and
// serials.
const ChangeLog* watch(sqlite3* conn) {
    static std::map<sqlite3*, ChangeLog*> logs;
    {
        // A new connection may get the address of a closed one, whose map entry then points to a
        // freed log. Temporary triggers vanish with their connection, so finding one here shows
        // that the entry belongs to this connection. The inner block also finishes the statement
        // before the schema is changed below.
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
    // Each row holds a trigger's name, its event and the expression for the note ID. A deleted row
    // exists only as OLD, an inserted one as NEW. Updates of a note count only when one of the
    // listed columns is set, so writing its other columns leaves the indexes current.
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
    // The row for deleted items, for example, becomes "CREATE TEMP TRIGGER IF NOT EXISTS
    // zph_watch_item_del AFTER DELETE ON main.item BEGIN SELECT zph_changed(OLD.note_id); END".
    // The function must be registered before a trigger can fire, or the write that fires it would
    // fail.
    for (const auto& t : kTriggers) {
        std::string sql = std::string("CREATE TEMP TRIGGER IF NOT EXISTS ") + t[0] + " " + t[1] +
                          " BEGIN SELECT zph_changed(" + t[2] + "); END";
        if (sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return nullptr;
    }
    logs[conn] = log;
    return log;
}

// ---- values and sort keys ----

// Numbers in a total order: NaN after every number and equal to itself, so that sorting
// and the kept order's searches see one order (0 and -0 are equal already).
int compareNumbers(double a, double b) {
    // Two NaNs give 0, NaN against 5 gives 1, and 5 against NaN gives -1. With plain comparisons
    // NaN would equal every number, which std::sort and std::lower_bound do not tolerate.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) == std::isnan(b) ? 0 : (std::isnan(a) ? 1 : -1);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The rank decides first, so the number 9 sorts before the text "10", and an empty key sorts
// before both. Two empty keys are equal.
int compareKeys(const Key& a, const Key& b) {
    if (a.rank != b.rank) return a.rank < b.rank ? -1 : 1;
    switch (a.rank) {
        case 1: return compareNumbers(a.num, b.num);
        case 2: return a.time < b.time ? -1 : (a.time > b.time ? 1 : 0);
        case 3: return a.text.compare(b.text) < 0 ? -1 : (a.text == b.text ? 0 : 1);
        default: return 0;
    }
}

// Runs the translation up to twice, the second pass working on the result of the first. Mode 5 is
// skipped for a case-sensitive key and mode 4 for an accent-sensitive one; with both flags set the
// text comes back unchanged.
std::string fold(const std::string& text, bool caseSensitive, bool accentSensitive) {
    std::string s = text;
    for (std::uint16_t mode : {std::uint16_t(5), std::uint16_t(4)}) {
        if ((mode == 5 && caseSensitive) || (mode == 4 && accentSensitive) || s.empty()) continue;
        // Lengths are passed as 16-bit values, so a pass drops what lies beyond 65534 bytes, and
        // texts that differ only after that get equal keys. The output has room for four times the
        // input plus 16, up to 65535: 10 bytes get 56.
        std::size_t in = std::min<std::size_t>(s.size(), 65534);
        std::string out(std::min<std::size_t>(4 * in + 16, 65535), '\0');
        std::uint16_t n = zphTranslate(mode, s.data(), static_cast<std::uint16_t>(in), out.data(),
                                       static_cast<std::uint16_t>(out.size()));
        out.resize(n);
        s = out;
    }
    return s;
}

// Splits a typed value into entries, keys and raws running in parallel: keys[i] compares the entry
// and raws[i] holds it as a value of its own. A value that is too short or of a type not listed
// gives no entries, which evaluate() turns into an empty sort key or the "(Not Categorized)"
// category.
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
        // Written from the adjusted d, so numbers with equal keys also have equal bytes.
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
        // With the date in the upper half, one integer comparison orders by date and then by time:
        // date 2 with time 0 comes after date 1 with the largest time.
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
                // A list starts with its count and has its values from byte 4 on. The loop also
                // stops where the data ends: a count of 3 with 20 bytes of data gives two numbers,
                // as 4 + 8 * 2 is 20.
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
                // Empty texts make no key, so a list of nothing but empty texts counts as having
                // no value.
                if (e.empty()) continue;
                Key k;
                k.rank = 3;
                // Only the key is folded; the raw value keeps the spelling of the document.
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
    // Holds the caller's item list by reference, so the list must outlive it, and what one formula
    // assigns is seen by the formulas run after it on the same object.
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
        // All items of the name go first, because readItem returns the first match and an old one
        // left in front would hide the new value.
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
    // Empty until setDocNumber is called, which summaryOf does once the entry's place in the
    // outline is known.
    std::string docNumber() override { return number_; }
    void setDocNumber(std::string n) { number_ = std::move(n); }

private:
    std::vector<StoredItem>& items_;
    FormulaNoteFacts facts_;
    std::string number_;
};

// ok stays false when decoding fails, when there is no segment, or when the source does not parse.
// Callers handle that without an error: a column shows empty text, and a selection leaves out
// every document.
Prepared prepare(const std::string& compiled) {
    Prepared p;
    formula::Compiled c;
    if (formula::decode(compiled.data(), compiled.size(), c) != 0 || c.segments.empty()) return p;
    formula::SyntaxError err;
    p.ok = formula::parse(c.segments[formula::effectiveSelection(c)].source, p.program, err);
    return p;
}

// Looks through the source text instead of the parsed tree, after lowering ASCII letters, so
// "@DocNumber" is found too. A column that matches is left empty in evaluate() and worked out per
// entry in summaryOf().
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

// Names may be repeated here; readDesign sorts the list and removes the doubles.
void namesRead(const formula::Program& p, std::vector<std::string>& out) {
    for (const formula::Statement& st : p.statements) {
        if (st.type == formula::Statement::Type::Field || st.type == formula::Statement::Type::Default)
            out.push_back(st.name);
        if (st.expr) namesRead(*st.expr, out);
    }
}

// ---- the index ----

void Index::link() {
    // Derives kids, roots and ordinals from the parent of each entry, so it must run whenever
    // entries has been rebuilt. Entries with the parents none, 0, 0, none get the ordinals 1, 1,
    // 2, 2.
    kids.assign(entries.size(), {});
    roots.clear();
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        auto& list = entries[i].parent == kNone ? roots : kids[entries[i].parent];
        list.push_back(i);
        entries[i].ordinal = static_cast<std::uint32_t>(list.size());
    }
    // The find tables hold entry numbers and top-level ordinals, which no longer hold after the
    // entries are rebuilt.
    finds.clear();
}

// Every design note of the database, one level, in note-ID order.
ZSTATUS Index::buildDesign(sqlite3* conn) {
    design = true;
    Statement notes(conn, "SELECT note_id, class FROM note WHERE deleted = 0 ORDER BY note_id");
    int rc;
    while ((rc = notes.step()) == SQLITE_ROW) {
        std::uint16_t cls = static_cast<std::uint16_t>(notes.integer(1) & ~ZNOTE_CLASS_DEFAULT);
        // The private bit is removed only for this test, so a private design note is judged by its
        // base class but keeps the bit in its entry.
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
        // The lengths of all items come before all the names and values, so the two parts are
        // gathered separately and joined at the end. The total starts at 4 for the two header
        // words; an item named "$TITLE" with 5 data bytes adds 4 + 6 + 2 + 5 = 17, making 21.
        std::string head, body;
        std::size_t total = 4;
        std::size_t count = 0;
        for (const StoredItem* it : chosen) {
            std::size_t size = 4 + it->name.size() + 2 + it->data.size();
            // The first item that does not fit ends the table, even if a later one would fit. This
            // keeps the total and each length within 16 bits.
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
        // One past the entry's own number, meaning no descendants.
        e.end = static_cast<std::uint32_t>(entries.size() + 1);
        entries.push_back(e);
        docs.push_back(std::move(d));
    }
    // The loop also ends on a read error, which must not pass for a complete list.
    if (rc != SQLITE_DONE) return ZERR_DISK;
    link();
    return 0;
}

// Fills the design part of an index: columns, formulas, the items to load and the sort specs. It
// appends to these lists, so it needs a new Index, and it must come before readDocs, which depends
// on all of them.
ZSTATUS Index::readDesign(sqlite3* vconn, std::uint32_t viewNoteId) {
    Statement row(vconn, "SELECT class, deleted FROM note WHERE note_id = ?1");
    row.bind(1, viewNoteId);
    if (row.step() != SQLITE_ROW || row.integer(1)) return ZERR_NOTE_NOT_FOUND;
    if (!(row.integer(0) & ZNOTE_CLASS_VIEW)) return ZERR_BAD_ARGUMENT;
    // This local list hides the member flag of the same name, which stays false for a view or
    // folder.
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
        // selectAll is cleared even when the formula cannot be prepared, so a broken selection
        // shows no documents instead of all of them. A folder does not get here: its contents come
        // from folder_member.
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
        // One element is added for each column, prepared or not, so that the lists share the
        // column's number.
        columnFormulas.push_back(c.formula.empty() ? Prepared{} : prepare(c.formula));
        positional[i] = !c.formula.empty() && mentionsDocNumber(c.formula);
        if (!c.itemName.empty() && c.constant.empty()) summaryColumns.push_back(i);
        if (c.flags1 & (view::kColSorted | view::kColCategorized)) sortedColumns.push_back(i);
    }
    // Only the items that the columns and formulas read are loaded.
    allItems = false;
    // Needed whatever the columns show, since evaluate() finds a response's parent through it.
    wanted = {"$REF"};
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!columns[i].constant.empty()) continue;
        // A formula takes precedence over the item name, in the same order as in evaluate(). An
        // item read there but missing from this list would look absent from the document.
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
        // The ignoring flag wins when both are set.
        s.caseSensitive = (c.flags1 & view::kColCaseSensitive) && !(c.flags3 & view::kCol3IgnoreCase);
        s.accentSensitive = (c.flags1 & view::kColAccentSensitive) && !(c.flags3 & view::kCol3IgnoreAccents);
        return s;
    };
    // $Collation, when it names columns, decides the order of the keys and their folding.
    std::vector<SortSpec> specs;
    // The outer loop follows the collation, so its order becomes the order of the keys. Each key
    // takes the first column with its item name, and a key that matches no column is dropped.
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
            // Categories nest in column order whatever the collation says, but take their
            // direction and folding from it when it names the column.
            auto it = std::find_if(specs.begin(), specs.end(), [&](const SortSpec& s) { return s.column == i; });
            catSpecs.push_back(it != specs.end() ? *it : specOfColumn(i));
        }
    // With column 0 categorized, column 1 sorted and a collation naming 1 descending and then 0,
    // catSpecs holds column 0 and docSpecs holds column 1, descending.
    for (const SortSpec& s : specs)
        if (!(columns[s.column].flags1 & view::kColCategorized)) docSpecs.push_back(s);
    return 0;
}

// Works out a document's column values and keys; false when the selection leaves it out.
bool Index::evaluate(Doc& doc, std::vector<StoredItem>& its) const {
    // One reader serves the selection and every column, so a field assigned by the selection or an
    // earlier column is visible further on. The sort and category keys are appended below, so doc
    // must arrive without any.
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
        // Guarantees that each value has its two type bytes, which parseValue and findTable read.
        // Columns that depend on the entry number, and those whose formula fails, end up here as
        // well.
        if (v.size() < 2) v = emptyText();
    }
    // Of a list, only the first entry sorts the document.
    for (const SortSpec& s : docSpecs) {
        Parsed p = parseValue(doc.values[s.column], s.caseSensitive, s.accentSensitive);
        doc.sortKeys.push_back(p.keys.empty() ? Key{} : p.keys[0]);
    }
    for (const SortSpec& s : catSpecs) {
        Parsed p = parseValue(doc.values[s.column], s.caseSensitive, s.accentSensitive);
        // Each category spec thus has at least one key, so a document without a value still has a
        // category to be filed under. The empty key puts it ahead of all values when ascending.
        if (p.keys.empty()) {
            p.keys.push_back(Key{});
            p.raws.push_back(typed(0x0500, kNotCategorized));
        }
        doc.catKeys.push_back(std::move(p));
    }
    // The 16 bytes of the parent's ID follow a two-byte field, hence the minimum of 18.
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
    // When single documents are read, ?1 is the note ID and the names start at ?2, so two names
    // give "?2,?3"; the full read gives "?1,?2". bindNames must use the same start.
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
        // The creation time is taken from the second half of the 16-byte ID. The size checks here
        // and below leave a fact at its default when the stored bytes have another length.
        if (doc.unid.size() == sizeof(ZUNID)) std::memcpy(&doc.facts.created, doc.unid.data() + 8, sizeof(ZTIME));
        if (modified.size() == sizeof(ZTIME)) std::memcpy(&doc.facts.modified, modified.data(), sizeof(ZTIME));
        if (accessed.size() == sizeof(ZTIME)) std::memcpy(&doc.facts.accessed, accessed.data(), sizeof(ZTIME));
        accessedOf(data, doc.id, doc.facts.accessed);
        return evaluate(doc, its);
    };
    auto stored = [](Statement& items, int nameCol, std::vector<StoredItem>& its) {
        // nameCol is 0 in the query for one document and 1 in the query for all, where the note ID
        // comes first. A value too short to hold its type is passed over.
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
            // Removal comes first and unconditionally. A document that was deleted, left the
            // folder or no longer meets the selection then just fails one of the tests below and
            // stays out; one that still belongs is placed anew.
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

    // Read in note-ID order because membership is tested below with a binary search.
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
    // The item cursor runs one row ahead of the notes, both being in note-ID order. With notes 3
    // and 7 and items of 3, 3, 7, note 3 takes two rows and the cursor waits on the third until
    // note 7 comes.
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
            // Documents are appended unsorted and sorted once after the loop. Using place() would
            // shift part of the order for each document, which is slow for a large view.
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

// The note ID settles ties, and always ascending, so no two documents compare equal. remove()
// depends on this to find the exact place of a slot by binary search.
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
    // The document's ID must not be in the index already, which readDocs ensures by calling
    // remove() first. Reusing a freed slot moves no other document, so the slot numbers in order
    // and in both maps remain right.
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
    // The search compares through docs[slot], so the document has to be stored before this.
    order.insert(std::lower_bound(order.begin(), order.end(), slot,
                                  [&](std::uint32_t a, std::uint32_t b) { return docLess(a, b); }),
                 slot);
}

// A document out of the index, when it was in.
void Index::remove(std::uint32_t id) {
    auto found = slotOf.find(id);
    if (found == slotOf.end()) return;
    std::uint32_t slot = found->second;
    // The place is found by the old sort keys, so this must happen while the record is still
    // intact; clearing it first would send the search elsewhere and leave a dead slot in the
    // order.
    auto at = std::lower_bound(order.begin(), order.end(), slot,
                               [&](std::uint32_t a, std::uint32_t b) { return docLess(a, b); });
    if (at != order.end() && *at == slot) order.erase(at);
    auto byUnid = slotByUnid.find(docs[slot].unid);
    // The ID may have been taken over by another document's slot, whose mapping must stay.
    if (byUnid != slotByUnid.end() && byUnid->second == slot) slotByUnid.erase(byUnid);
    slotOf.erase(found);
    // The emptied record releases its memory but keeps its position, so the numbers of the other
    // slots do not change.
    docs[slot] = Doc{};
    freeSlots.push_back(slot);
}

// Collects ordinals from the entry up to its root and prints them in reverse: the third entry
// under the second top category is "2.3". The ordinals come from link().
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
            // A category fills only its own column; its other columns hold empty text so that each
            // table has the same items.
            v = c == en.catColumn ? en.catValue : emptyText();
        } else if (positional[c]) {
            // The entry number is known only in the built tree: evaluate here.
            const Doc& d = docs[en.doc];
            // All items are loaded here, since the ones read for the index were not kept, and the
            // formula runs again with the number set.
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
    // The limit works out as 65535 - (16 + 8 + 124 + 4) = 65383, and the count starts with the 4
    // bytes of the two header words.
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
    // The layout matches the one made in buildDesign. The length of a value includes its two type
    // bytes, which are already part of the string.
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
    // The entry must be a document, as a category has no record in docs. A document filed under
    // both Red and Blue gives Red for its entry under Red. Below "(Not Categorized)" the result is
    // empty text instead of the label. The reference is good only until the index changes.
    const Entry& en = entries[e];
    if (columns[col].flags1 & view::kColCategorized)
        for (std::uint32_t a = en.parent; a != kNone; a = entries[a].parent)
            if (entries[a].category() && entries[a].catColumn == col)
                return entries[a].notCategorized ? emptyText() : entries[a].catValue;
    return docs[en.doc].values[col];
}

const FindTable& Index::findTable(bool caseSensitive, bool accentSensitive) {
    // The two flags give the modes 0 to 3, each with a table of its own. Adding a table to the map
    // does not move the others, so references returned earlier last until link() clears them.
    int mode = (caseSensitive ? 1 : 0) | (accentSensitive ? 2 : 0);
    auto found = finds.find(mode);
    if (found != finds.end()) return found->second;
    FindTable& t = finds[mode];
    std::vector<std::pair<double, std::uint32_t>> numbers;
    std::vector<std::pair<std::string, std::uint32_t>> texts;
    std::size_t col = sortedColumns.empty() ? 0 : sortedColumns[0];
    for (std::uint32_t e = 0; e < entries.size() && !sortedColumns.empty(); ++e) {
        const Entry& en = entries[e];
        // Only documents without indentation are searched; categories and indented entries are
        // not.
        if (en.category() || en.indent != 0) continue;
        const std::string& value = keyValue(e, col);
        std::uint16_t type = value.size() >= 2 ? u16At(value, 0) : 0x0500;
        std::string data = value.size() >= 2 ? value.substr(2) : std::string();
        if (type == 0x0300 || type == 0x0301) {
            Parsed p = parseValue(value, true, true);
            if (p.keys.empty()) continue;  // compares with no key
            // NaN has no place among numbers sorted with plain comparisons, so it joins the lists
            // among the values compared one by one.
            if (p.keys.size() == 1 && !std::isnan(p.keys[0].num)) numbers.emplace_back(p.keys[0].num, e);
            else t.others.push_back(e);
        } else if (type == 0x0400 || type == 0x0401) {
            t.others.push_back(e);
        } else {
            // The list stays empty for a text without entries and for any other type, and the
            // entry is then filed under an empty text.
            std::vector<std::string> list;
            if (type == 0x0500 || type == 0x0501) list = view::textEntries(type, data);
            if (list.size() > 1) t.others.push_back(e);
            else texts.emplace_back(fold(list.empty() ? std::string() : list[0], caseSensitive, accentSensitive), e);
        }
    }
    // Pairs sort by value and then by entry number, so entries with equal values stay in the order
    // of the outline.
    std::sort(numbers.begin(), numbers.end());
    std::sort(texts.begin(), texts.end());
    auto hitOf = [&](std::uint32_t e) { return Hit{e, entries[e].parent == kNone ? entries[e].ordinal : 0}; };
    // These follow the sorted order of the values, so that the range trees can give the lowest and
    // highest entry number in a run of equal values.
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

// Brings the index up to date: the one kept with the view's file when nothing changed
// since it was built, only the documents changed since when no design did, else built anew.
ZSTATUS Collection::refresh() {
    // For tests: an index built anew for this collection alone, kept by none.
    bool alone = settingInt("ZPH_COLL_FULL_BUILD", 0) == 1;
    // With the test setting, slot refers to this empty local pointer, so there is nothing to reuse
    // and nothing is left behind.
    std::shared_ptr<void> none;
    std::shared_ptr<void>& slot = alone ? none : viewFile->kept[keptName()];
    // Another collection on the same view may have stored a newer index since this one last
    // looked.
    if (slot && slot != ix) ix = std::static_pointer_cast<Index>(slot);
    if (slot && current(*ix)) return 0;
    // Noted before reading, so a change logged during the build leaves the index out of date and
    // is picked up next time. Noted afterwards, it could be missed.
    std::uint64_t viewAt = viewLog->position(), dataAt = dataLog->position();
    std::vector<std::uint32_t> changed;
    // since() is asked only if the earlier tests pass, and it gathers the IDs as it goes. When
    // view and data share a log it is read once.
    bool whole = !slot || design || viewLog->serial != ix->viewLog || dataLog->serial != ix->dataLog ||
                 !viewLog->since(ix->viewSeen, changed) ||
                 (viewLog != dataLog && !dataLog->since(ix->dataSeen, changed));
    if (!whole) {
        std::sort(changed.begin(), changed.end());
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
        // A change to the view note itself may alter its design, so it needs a full build. So do
        // many changes: the allowance is a sixteenth of the documents but at least 64, which is 64
        // for 800 documents and 200 for 3200.
        whole = std::binary_search(changed.begin(), changed.end(), viewNoteId) ||
                changed.size() > std::max<std::size_t>(64, ix->order.size() / 16);
    }
    ZSTATUS s = 0;
    if (whole) {
        // Built apart from ix, so other collections that still share the old index are not
        // disturbed.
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
        // The top categories are collected twice: here while the old records are in place, for the
        // categories a document leaves, and again after readDocs for those it enters. Without this
        // pass an entry would remain under its old category.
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
        // Dropping the kept index as well matters because readDocs may have changed it in part
        // before failing.
        slot.reset();
        return s;
    }
    // Taken on every update, even if the entries come out the same.
    ix->changeCount = nextChangeCount();
    ix->viewLog = viewLog->serial;
    ix->dataLog = dataLog->serial;
    ix->viewSeen = viewAt;
    ix->dataSeen = dataAt;
    slot = ix;
    return 0;
}

}  // namespace coll
}  // namespace zephrin
