// The formula search over a database's stored notes, with its match record and summary
// table, and the text reading of a summary table.

#include <cstring>

#include "platform/zephrin/design.h"

// Walks the notes of a database file and hands the selected ones to a callback, each with a
// fixed-size match record and, on request, a packed table of its summary items. The rows are first
// filtered by class, deletion and time into a list in memory; then each candidate's items are
// loaded if needed, the formula is evaluated over them, and the callback runs. The text reader at
// the end takes one named value out of such a table, so it and the table's builder must agree on
// the layout.
static_assert(sizeof(ZSEARCHMATCH) == 54, "the match record is 54 bytes");

namespace zephrin {
namespace {

using namespace design;

// The items a formula reads during a search: a copy of the stored items, so that a FIELD
// assignment changes nothing in the file.
class StoredItems : public FormulaItems {
public:
    // The items are held by reference and must outlive this object. An assignment therefore
    // changes the caller's list, and a summary table built from that list afterwards shows the
    // assigned value.
    StoredItems(std::vector<StoredItem>& items, const FormulaNoteFacts& facts) : items_(items), facts_(facts) {}
    bool readItem(std::string_view name, std::uint16_t& type, std::string& value) override {
        // The first item of that name with a whole type word wins; a shorter value is passed over
        // and the search goes on. The type word is cut off the value handed back.
        for (const StoredItem& it : items_)
            if (it.name == name && it.value.size() >= 2) {
                type = typeWord(it.value);
                value = it.value.substr(2);
                return true;
            }
        return false;
    }
    // Replaces every item of the name with a single one at the end of the list. It is flagged as
    // summary, so it can enter the summary table even if the stored item was not.
    ZSTATUS assignItem(std::string_view name, std::uint16_t type, std::string_view value) override {
        std::vector<StoredItem> kept;
        for (StoredItem& it : items_)
            if (it.name != name) kept.push_back(std::move(it));
        std::string bytes(2, '\0');
        // Stored values begin with their type word, low byte first: type 0x0102 becomes the bytes
        // 02 01.
        bytes[0] = static_cast<char>(type & 0xFF);
        bytes[1] = static_cast<char>(type >> 8);
        bytes.append(value.data(), value.size());
        kept.push_back(StoredItem{std::string(name), ZITEM_SUMMARY, std::move(bytes)});
        items_ = std::move(kept);
        return 0;
    }
    bool noteFacts(FormulaNoteFacts& facts) override {
        facts = facts_;
        return true;
    }

private:
    std::vector<StoredItem>& items_;
    FormulaNoteFacts facts_;
};

void put16(std::string& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>(v >> 8);
}

// The summary items as a summary table; items that would pass 65,535 bytes are left out.
std::string summaryTable(const std::vector<StoredItem>& items) {
    std::vector<const StoredItem*> kept;
    // The layout is a total length word, a count word, a pair of length words per item, then names
    // and values back to back. An item "A" with a 5-byte value needs 4 + 1 + 5 = 10, which makes a
    // total of 14.
    std::size_t total = 4;
    for (const StoredItem& it : items) {
        if (!(it.flags & ZITEM_SUMMARY)) continue;
        std::size_t need = 4 + it.name.size() + it.value.size();
        // The total must fit its 16-bit word. Skipping instead of stopping lets a smaller item
        // further on still get in; the same limit keeps the single lengths within 16 bits.
        if (total + need > 0xFFFF) continue;
        total += need;
        kept.push_back(&it);
    }
    std::string out(4 + 4 * kept.size(), '\0');
    put16(out, 0, static_cast<std::uint16_t>(total));
    put16(out, 2, static_cast<std::uint16_t>(kept.size()));
    for (std::size_t i = 0; i < kept.size(); ++i) {
        put16(out, 4 + 4 * i, static_cast<std::uint16_t>(kept[i]->name.size()));
        put16(out, 6 + 4 * i, static_cast<std::uint16_t>(kept[i]->value.size()));
    }
    for (const StoredItem* it : kept) out += it->name + it->value;
    return out;
}

template <typename T>
bool fromBlob(const std::string& b, T& out) {
    // A column of any other size is refused, which the search reports as a corrupt database.
    if (b.size() != sizeof out) return false;
    std::memcpy(&out, b.data(), sizeof out);
    return true;
}

struct Candidate {
    std::uint32_t id = 0;
    std::uint16_t cls = 0;
    std::uint16_t privileges = 0;
    bool stub = false;
    ZOID oid{};
    ZTIME modified{}, accessed{};
};

// No time limit applies for a null pointer, for both halves wild or for both halves zero. A time
// with just one half wild or zero is still compared.
bool selectsAll(const ZTIME* since) {
    return !since || (since->time == ZTIME_WILD && since->date == ZTIME_WILD) || (!since->time && !since->date);
}

}  // namespace
}  // namespace zephrin

using namespace zephrin;
using namespace zephrin::design;

extern "C" {

ZSTATUS zphSearch(ZDBHANDLE h, const void* formula, const char* viewTitle, uint16_t flags, uint16_t classMask,
                  const ZTIME* since, ZSEARCHFN fn, void* ctx, ZTIME* end) {
    ZPH_ENTER("zphSearch");
    Database* db = databaseGet(h);
    if (!db) return ZERR_BAD_HANDLE;
    // A handle on a directory has no file and so nothing to search.
    if (!db->file || !fn) return ZERR_BAD_ARGUMENT;
    if (viewTitle && *viewTitle) return ZERR_NOT_IMPLEMENTED;  // searching within a view is no caller's need
    sqlite3* conn = db->file->conn;
    // Taken before the rows are read, so a change made during the callbacks comes after the time
    // handed out through end.
    ZTIME now = nowTime();
    std::string instance;
    {
        Statement row(conn, "SELECT instance_id FROM db");
        if (row.step() != SQLITE_ROW || (instance = row.blob(0)).size() != 8) return ZERR_DB_CORRUPT;
    }
    // The notes are read first, so that the callback may use the store freely.
    std::vector<Candidate> notes;
    {
        // Room for every note at once: a list grown step by step through the sizes the heap
        // hands out as fresh mappings faults in each page again.
        Statement count(conn, "SELECT count(*) FROM note");
        // A failed count just means no reservation; the list then grows as it is filled.
        if (count.step() == SQLITE_ROW) notes.reserve(static_cast<std::size_t>(count.integer(0)));
    }
    {
        Statement rows(conn,
                       "SELECT note_id, class, privileges, deleted, unid, sequence, sequence_time, modified,"
                       " accessed FROM note ORDER BY note_id");
        int rc;
        while ((rc = rows.step()) == SQLITE_ROW) {
            Candidate c;
            c.id = static_cast<std::uint32_t>(rows.integer(0));
            c.cls = static_cast<std::uint16_t>(rows.integer(1));
            c.privileges = static_cast<std::uint16_t>(rows.integer(2));
            c.stub = rows.integer(3) != 0;
            c.oid.sequence = static_cast<std::uint32_t>(rows.integer(5));
            if (!fromBlob(rows.blob(4), c.oid.unid) || !fromBlob(rows.blob(6), c.oid.sequenceTime) ||
                !fromBlob(rows.blob(7), c.modified) || !fromBlob(rows.blob(8), c.accessed))
                return ZERR_DB_CORRUPT;
            // Access times of notes opened by this process wait in memory until the file closes,
            // so the column may be behind.
            accessedOf(*db->file, c.id, c.accessed);
            // A deletion stub must pass the class mask too, and is dropped unless flag 0x0010 is
            // given.
            if ((c.cls & classMask) == 0 || (c.stub && !(flags & 0x0010))) continue;
            // A note modified exactly at since is left out.
            if (!selectsAll(since) && zphTimeCompare(&c.modified, since) <= 0) continue;
            notes.push_back(c);
        }
        // The loop also ends on an error, which must not pass for a complete list.
        if (rc != SQLITE_DONE) return ZERR_DB_CORRUPT;
    }
    // Set before the first callback, so the caller has the time even if a callback ends the
    // search; the earlier failures leave it untouched.
    if (end) *end = now;
    for (const Candidate& c : notes) {
        ZSEARCHMATCH m{};
        std::memcpy(m.instance, instance.data(), 8);
        m.modified = c.modified;
        m.noteID = c.id;
        m.oid = c.oid;
        m.privileges = static_cast<std::uint8_t>(c.privileges & 0xFF);
        std::string summary;
        if (c.stub) {
            // The default bit is set on a stub and cleared on a live note, whatever the stored
            // class says. A stub skips the formula and has no summary.
            m.noteClass = static_cast<std::uint16_t>(c.cls | ZNOTE_CLASS_DEFAULT);
            m.matchFlags = 0x01;
        } else {
            m.noteClass = c.cls & static_cast<std::uint16_t>(~ZNOTE_CLASS_DEFAULT);
            // Only a formula or the summary table reads the items.
            std::vector<StoredItem> items;
            if (formula || (flags & ZSEARCH_SUMMARY))
                if (ZSTATUS s = readItems(conn, c.id, items)) return s;
            bool matches = true;
            if (formula) {
                FormulaNoteFacts facts;
                facts.noteID = c.id;
                facts.created = c.oid.unid.note;
                facts.modified = c.modified;
                facts.accessed = c.accessed;
                StoredItems view(items, facts);
                std::string result;
                bool modified = false;
                if (ZSTATUS s = formulaEvaluate(formula, 0xFFFF, &view, result, matches, modified)) return s;
            }
            // With flag 0x0002 a note that fails the formula is still delivered, with matchFlags 0
            // to tell it apart.
            if (!matches && !(flags & 0x0002)) continue;
            m.matchFlags = matches ? 0x01 : 0x00;
            if (flags & 0x0001) {
                summary = summaryTable(items);
                m.summaryLength = static_cast<std::uint16_t>(summary.size());
            }
        }
        // A non-zero answer ends the search and becomes its result. The summary lives for this one
        // call, so the callback must copy what it keeps. An empty table still has its 4 header
        // bytes, so null means that none was built.
        if (ZSTATUS s = fn(ctx, &m, summary.empty() ? nullptr : summary.data())) return s;
    }
    return 0;
}

// Gives 1 if the name is found and its value can be turned into text, else 0 with buf unchanged.
// Names must match byte for byte. The summary must really hold as many bytes as its first word
// says, since no other size is passed.
int zphSummaryGetText(const void* summary, const char* name, char* buf, uint16_t cap) {
    if (!summary || !name || !buf || cap == 0) return 0;
    const auto* p = static_cast<const unsigned char*>(summary);
    std::size_t total = p[0] | p[1] << 8;
    std::size_t count = p[2] | p[3] << 8;
    // Names and values start after the length words: with two items at 4 + 4 * 2 = 12. If the
    // first takes 1 + 5 bytes, the second starts at 18.
    std::size_t at = 4 + 4 * count;
    if (at > total) return 0;
    std::size_t nameLen = std::strlen(name);
    for (std::size_t i = 0; i < count && at <= total; ++i) {
        std::size_t n = p[4 + 4 * i] | p[5 + 4 * i] << 8;
        std::size_t v = p[6 + 4 * i] | p[7 + 4 * i] << 8;
        if (at + n + v > total) return 0;
        if (n == nameLen && std::memcmp(p + at, name, n) == 0) {
            std::string text;
            if (!valueText(std::string(reinterpret_cast<const char*>(p + at + n), v), ";", text)) return 0;
            // Longer text is cut to leave room for the terminator: with a cap of 8, ten bytes
            // become seven and a zero. The result is still 1.
            std::size_t len = text.size() < cap - 1u ? text.size() : cap - 1u;
            std::memcpy(buf, text.data(), len);
            buf[len] = 0;
            return 1;
        }
        at += n + v;
    }
    return 0;
}

}  // extern "C"
