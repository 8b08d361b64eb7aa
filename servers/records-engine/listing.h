#pragma once
// What the engine's store holds of records, their links and permissions, read by a program of
// the installation (pvosetup list) without the engine running: the one place outside store.cpp
// that knows the store's tables (component, definition, value, link, view, perm, principal).
// Rows come back as texts, in the orders the listing shows them.

#include <sqlite3.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

namespace engine::listing {

using Rows = std::vector<std::vector<std::string>>;

// Record ids: those after a number, or those of a list.
struct Selection {
    static Selection after(long long id) { return {"c.id > CAST(?1 AS INTEGER)", std::to_string(id)}; }
    static Selection of(const std::vector<std::string>& ids) {
        std::string bound = ":";
        for (const std::string& id : ids) bound += id + ":";
        return {"instr(?1, ':' || c.id || ':') > 0", bound};
    }
    std::string condition;  // on c.id, with ?1
    std::string bound;
};

class StoreReader {
public:
    // Opens DIR/records.db for reading. A store on a read-only medium cannot get the files a
    // reader of a WAL store shares with its writer: with no write-ahead log left beside it
    // (the engine stopped cleanly), the file holds everything and is read as it stands.
    explicit StoreReader(const std::string& folder) : path_(folder + "/records.db") {
        struct stat st {};
        if (::stat(path_.c_str(), &st) != 0) {
            error_ = "no store " + path_;
            return;
        }
        if (open("file:" + uri(path_) + "?mode=ro") && probe()) return;
        const std::string first = error_;
        close();
        const bool logLeft = ::stat((path_ + "-wal").c_str(), &st) == 0 && st.st_size > 0;
        if (logLeft) {
            error_ = first + " (its write-ahead log " + path_ +
                     "-wal holds changes that a reader can only take with write access to the folder)";
            return;
        }
        if (open("file:" + uri(path_) + "?mode=ro&immutable=1") && probe()) {
            error_.clear();
            return;
        }
        error_ = first;
        close();
    }
    ~StoreReader() { close(); }
    StoreReader(const StoreReader&) = delete;
    StoreReader& operator=(const StoreReader&) = delete;

    bool ok() const { return db_ != nullptr; }
    // Why the store could not be opened or the last query failed.
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

    // The highest record id, "0" for none.
    bool newestRecord(std::string& id) {
        Rows rows;
        if (!query("SELECT coalesce(max(id), 0) FROM component", "", rows)) return false;
        id = rows.at(0).at(0);
        return true;
    }
    // (id, record type, name, the other values "col=text; ..." by column and order).
    bool records(const Selection& s, Rows& rows) {
        return query(
            "SELECT c.id, d.name, coalesce((SELECT text FROM value WHERE comp_id = c.id AND col = "
            "'FlPlnCmpntNm'), ''), coalesce((SELECT group_concat(col || '=' || text, '; ') FROM (SELECT col, "
            "text FROM value WHERE comp_id = c.id AND col <> 'FlPlnCmpntNm' ORDER BY col, ord)), '')"
            " FROM component c JOIN definition d ON d.id = c.def_id WHERE " +
                s.condition + " ORDER BY c.id",
            s.bound, rows);
    }
    // The links from or to the selected records: (view, from, to, the name of to).
    bool links(const Selection& s, Rows& rows) {
        return query(
            "SELECT w.name, l.src, l.tgt, coalesce((SELECT text FROM value WHERE comp_id = l.tgt AND col = "
            "'FlPlnCmpntNm'), '') FROM link l JOIN view w ON w.id = l.view_id WHERE " +
                on(s, "l.src") + " OR " + on(s, "l.tgt") + " ORDER BY l.view_id, l.src, l.tgt",
            s.bound, rows);
    }
    // The selected records' permissions: (record, principal name, principal kind, action mask).
    bool permissions(const Selection& s, Rows& rows) {
        return query(
            "SELECT p.comp_id, r.name, r.kind, p.mask FROM perm p JOIN principal r ON r.id = p.principal_id"
            " WHERE " +
                on(s, "p.comp_id") + " ORDER BY p.comp_id, r.kind, r.name",
            s.bound, rows);
    }
    // Which of the ids are records: (id).
    bool existing(const std::vector<std::string>& ids, Rows& rows) {
        return query("SELECT c.id FROM component c WHERE " + Selection::of(ids).condition, Selection::of(ids).bound,
                     rows);
    }
    // The cross-references from one record.
    bool crossReferencesFrom(const std::string& id, std::string& count) {
        Rows rows;
        if (!query("SELECT count(*) FROM link l JOIN view w ON w.id = l.view_id WHERE w.name = "
                   "'Cross-references' AND l.src = CAST(?1 AS INTEGER)",
                   id, rows))
            return false;
        count = rows.at(0).at(0);
        return true;
    }
    // The records that carry a repository reference: (id, reference "HOST::@%@::ITEM"), by id.
    bool references(Rows& rows) {
        return query("SELECT comp_id, text FROM value WHERE col = 'XtRecID' ORDER BY comp_id", "", rows);
    }

private:
    static std::string uri(const std::string& path) {
        std::string out;
        for (char c : path) {
            if (c == '%' || c == '?' || c == '#') {
                static const char hex[] = "0123456789ABCDEF";
                out += '%';
                out += hex[(static_cast<unsigned char>(c) >> 4) & 0xF];
                out += hex[static_cast<unsigned char>(c) & 0xF];
            } else {
                out += c;
            }
        }
        return out;
    }
    static std::string on(const Selection& s, const std::string& column) {
        std::string text = s.condition;
        for (std::size_t at; (at = text.find("c.id")) != std::string::npos;) text.replace(at, 4, column);
        return text;
    }
    bool open(const std::string& uri) {
        if (sqlite3_open_v2(uri.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
            error_ = db_ ? sqlite3_errmsg(db_) : "out of memory";
            close();
            return false;
        }
        sqlite3_busy_timeout(db_, 5000);
        return true;
    }
    // A WAL store shows whether it can be read only at its first read.
    bool probe() {
        Rows rows;
        return query("SELECT count(*) FROM sqlite_master", "", rows);
    }
    void close() {
        sqlite3_close(db_);
        db_ = nullptr;
    }
    bool query(const std::string& sql, const std::string& bound, Rows& rows) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            error_ = sqlite3_errmsg(db_);
            return false;
        }
        if (sqlite3_bind_parameter_count(st) > 0) sqlite3_bind_text(st, 1, bound.c_str(), -1, SQLITE_TRANSIENT);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const unsigned char* t = sqlite3_column_text(st, i);
                row.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
            }
            rows.push_back(std::move(row));
        }
        if (rc != SQLITE_DONE) error_ = sqlite3_errmsg(db_);
        sqlite3_finalize(st);
        return rc == SQLITE_DONE;
    }

    std::string path_, error_;
    sqlite3* db_ = nullptr;
};

}  // namespace engine::listing
