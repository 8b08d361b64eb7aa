// Opening and walking a categorized view with responses of 10,000 and of 100,000
// documents in the groupware stand-in: the time per entry of the whole walk.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "testsupport/viewbuild.h"
#include "testsupport/zephrinhome.h"

namespace {

void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
}

// The documents go straight into the database file in one transaction, as the store
// lays them out: note rows and their items, every tenth one a response.
void fill(const std::string& path, int documents) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + path);
    exec(db, "BEGIN");
    sqlite3_stmt* note = nullptr;
    sqlite3_stmt* item = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO note (note_id, unid, class, sequence, sequence_time, modified, accessed, added,"
        " privileges, flags, deleted, owner, sealed) VALUES (?1, ?2, 1, 1, ?3, ?3, ?3, ?3, 0, 0, 0, '', 0)",
        -1, &note, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO item (note_id, position, name, flags, type, value) VALUES (?1, ?2, ?3, 4, ?4, ?5)",
                       -1, &item, nullptr);
    ZTIME now{};
    zphTimeNow(&now);
    auto putItem = [&](std::uint32_t id, int position, const std::string& name, const viewbuild::Value& v) {
        std::string value;
        viewbuild::put16(value, v.type);
        value += v.data;
        sqlite3_bind_int64(item, 1, id);
        sqlite3_bind_int(item, 2, position);
        sqlite3_bind_blob(item, 3, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(item, 4, v.type);
        sqlite3_bind_blob(item, 5, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        sqlite3_step(item);
        sqlite3_reset(item);
    };
    std::uint32_t seed = 1;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int i = 1; i <= documents; ++i) {
        std::uint32_t id = static_cast<std::uint32_t>(i) * 4;
        ZUNID unid{static_cast<std::uint32_t>(i), 0x5A5A0000u, now};
        sqlite3_bind_int64(note, 1, id);
        sqlite3_bind_blob(note, 2, &unid, sizeof unid, SQLITE_TRANSIENT);
        sqlite3_bind_blob(note, 3, &now, sizeof now, SQLITE_TRANSIENT);
        sqlite3_step(note);
        sqlite3_reset(note);
        putItem(id, 0, "Subject", viewbuild::text("subject " + std::to_string(next() % 5000)));
        if (i > 1 && i % 10 == 0) {
            ZUNID parent{static_cast<std::uint32_t>(next() % (i - 1) + 1), 0x5A5A0000u, now};
            putItem(id, 1, "$REF", viewbuild::refTo(parent));
        } else {
            putItem(id, 1, "Cat", viewbuild::text("category " + std::to_string(next() % 40)));
        }
    }
    sqlite3_finalize(note);
    sqlite3_finalize(item);
    std::string counter = "UPDATE db SET next_note_id = " + std::to_string(documents + 1);
    exec(db, counter.c_str());
    exec(db, "COMMIT");
    sqlite3_close(db);
}

// Seconds per entry to open the collection and read every entry in runs of 100 with
// their positions and summaries, the way the entry cache reads.
double perEntry(int documents) {
    testsupport::ZephrinHome home;
    viewbuild::check(zphInitDir(home.path().c_str()), "start");
    viewbuild::check(zphDbCreate("bench.hzf", 0, 0, 0, 0, 0), "create");
    ZDBHANDLE db = 0;
    viewbuild::check(zphDbOpen("bench.hzf", &db), "open");
    std::uint32_t view = viewbuild::makeView(
        db, "Bench", {{"Cat", "Category", "", 0x0003, 0x0100, 0}, {"Subject", "Subject", "", 0x0001, 0, 0}});
    viewbuild::check(zphDbClose(db), "close");
    fill(home.path() + "/bench.hzf", documents);
    viewbuild::check(zphDbOpen("bench.hzf", &db), "reopen");
    auto start = std::chrono::steady_clock::now();
    ZCOLLHANDLE coll = 0;
    viewbuild::check(zphCollOpen(db, db, view, 0x0020, 0, &coll), "collection open");
    std::size_t entries = viewbuild::readAll(coll, 0xC485, 100).size();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    zphCollClose(coll);
    zphDbClose(db);
    zphTerm();
    if (entries < static_cast<std::size_t>(documents))
        std::fprintf(stderr, "bench_views: %zu entries for %d documents\n", entries, documents);
    return seconds / static_cast<double>(entries);
}

}  // namespace

int main() {
    double small = perEntry(10000);
    double large = perEntry(100000);
    std::printf("open and walk a categorized view: %.2f us per entry at 10,000 documents, %.2f us at 100,000\n",
                small * 1e6, large * 1e6);
    // A logarithmic factor: log(100,000) / log(10,000) is 1.25; the bound leaves room for noise.
    std::printf("ratio %.2f (bound: at most 2)\n", large / small);
    return large / small <= 2.0 ? 0 : 1;
}
