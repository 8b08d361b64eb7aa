// Views of a small and a large database in the groupware stand-in (1,000 and 100,000
// documents unless told otherwise): the walk per entry, find by key, the first open
// against a reopen with nothing changed, and a full build against the first read
// after one document changed, on a sorted view and on a categorized one.
#include <sqlite3.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/median.h"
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

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Reads the first run of 100 entries, as a navigator's first move does.
void firstRead(ZCOLLHANDLE coll) {
    ZCOLLPOS pos{};
    ZMEMHANDLE buffer = 0;
    uint32_t skipped = 0, returned = 0;
    viewbuild::check(zphCollReadEntries(coll, &pos, ZNAV_NEXT, 1, ZNAV_NEXT, 100, 0xC485, &buffer, nullptr, &skipped,
                                        &returned, nullptr),
                     "first read");
    if (buffer) zphMemFree(buffer);
}

std::string subjectKey(const std::string& subject) {
    std::string key;
    viewbuild::put16(key, static_cast<std::uint16_t>(4 + 4 + 2 + subject.size()));
    viewbuild::put16(key, 1);
    viewbuild::put16(key, 0);
    viewbuild::put16(key, static_cast<std::uint16_t>(2 + subject.size()));
    viewbuild::put16(key, 0x0500);
    return key + subject;
}

struct Figures {
    int documents = 0;
    double walkPerEntry = 0;  // open and walk of the categorized view, per entry
    double firstOpen = 0;     // open and first read, the index built
    double reopen = 0;        // the same with nothing changed since
    double fullBuild = 0;     // open and first read with a design changed
    double afterChange = 0;   // first read after one document changed
    double catFullBuild = 0;  // the same two on the categorized view
    double catAfterChange = 0;
    double find = 0;  // median of finds by key in a sorted view
};

// Everything but the finds; the database and the sorted view's collection, one document
// changed since its index was built, are left open for them.
Figures measure(int documents, const std::string& home, const std::string& file, ZDBHANDLE& db, ZCOLLHANDLE& coll) {
    Figures f;
    f.documents = documents;
    viewbuild::check(zphDbCreate(file.c_str(), 0, 0, 0, 0, 0), "create");
    viewbuild::check(zphDbOpen(file.c_str(), &db), "open");
    std::uint32_t view = viewbuild::makeView(
        db, "Bench", {{"Cat", "Category", "", 0x0003, 0x0100, 0}, {"Subject", "Subject", "", 0x0001, 0, 0}});
    std::uint32_t sorted = viewbuild::makeView(db, "BySubject", {{"Subject", "Subject", "", 0x0001, 0, 0}});
    viewbuild::check(zphDbClose(db), "close");
    fill(home + "/" + file, documents);
    viewbuild::check(zphDbOpen(file.c_str(), &db), "reopen");

    auto start = Clock::now();
    viewbuild::check(zphCollOpen(db, db, view, 0x0020, 0, &coll), "collection open");
    std::size_t entries = viewbuild::readAll(coll, 0xC485, 100).size();
    f.walkPerEntry = since(start) / static_cast<double>(entries);
    zphCollClose(coll);
    if (entries < static_cast<std::size_t>(documents))
        std::fprintf(stderr, "bench_views: %zu entries for %d documents\n", entries, documents);

    auto openAndRead = [&](std::uint32_t v) {
        auto t = Clock::now();
        ZCOLLHANDLE c = 0;
        viewbuild::check(zphCollOpen(db, db, v, 0x0020, 0, &c), "collection open");
        firstRead(c);
        double seconds = since(t);
        zphCollClose(c);
        return seconds;
    };
    f.firstOpen = openAndRead(sorted);
    f.reopen = openAndRead(sorted);

    // A design change: the next open builds the index whole.
    ZNOTEHANDLE n = 0;
    viewbuild::check(zphNoteOpen(db, sorted, 0, &n), "view note");
    viewbuild::Value format{0x0005, viewbuild::viewFormat({{"Subject", "Subject", "", 0x0001 | 0x0004, 0, 0}}, 0)};
    viewbuild::replaceItem(n, "$ViewFormat", &format);
    viewbuild::check(zphNoteUpdate(n, 0), "view update");
    zphNoteClose(n);
    f.fullBuild = openAndRead(sorted);

    // The categorized view: a design change, then one document changed under an open collection.
    viewbuild::check(zphNoteOpen(db, view, 0, &n), "view note");
    format = {0x0005,
              viewbuild::viewFormat(
                  {{"Cat", "Category", "", 0x0003 | 0x0004, 0x0100, 0}, {"Subject", "Subject", "", 0x0001, 0, 0}}, 0)};
    viewbuild::replaceItem(n, "$ViewFormat", &format);
    viewbuild::check(zphNoteUpdate(n, 0), "view update");
    zphNoteClose(n);
    f.catFullBuild = openAndRead(view);
    // One document changed under an open collection: the first read after it. The sorted
    // view's collection stays open for the caller.
    auto afterOneChange = [&](std::uint32_t v, ZCOLLHANDLE& c, std::uint32_t document, const char* item,
                              const char* text) {
        viewbuild::check(zphCollOpen(db, db, v, 0x0020, 0, &c), "collection open");
        firstRead(c);
        viewbuild::check(zphNoteOpen(db, document, 0, &n), "document");
        viewbuild::Value value = viewbuild::text(text);
        viewbuild::replaceItem(n, item, &value);
        viewbuild::check(zphNoteUpdate(n, 0), "document update");
        zphNoteClose(n);
        auto at = Clock::now();
        firstRead(c);
        return since(at);
    };
    ZCOLLHANDLE categorized = 0;
    f.catAfterChange =
        afterOneChange(view, categorized, static_cast<std::uint32_t>(documents / 3) * 4, "Cat", "category moved");
    zphCollClose(categorized);
    f.afterChange =
        afterOneChange(sorted, coll, static_cast<std::uint32_t>(documents / 2) * 4, "Subject", "subject changed");
    return f;
}

// Finds of subjects, the same ones in both collections, taken in turn so that a busy
// machine slows both alike; the median of each.
void measureFinds(ZCOLLHANDLE small, ZCOLLHANDLE large, double& smallFind, double& largeFind) {
    std::vector<double> times[2];
    for (int i = 0; i < 2001; ++i) {
        std::string key = subjectKey("subject " + std::to_string((i * 37) % 5000));
        for (int which = 0; which < 2; ++which) {
            ZCOLLPOS pos{};
            uint32_t count = 0;
            auto t = Clock::now();
            ZSTATUS s = zphCollFindByKey(which ? large : small, key.data(), 0, &pos, &count);
            times[which].push_back(since(t));
            if (s && s != ZERR_NOT_FOUND) viewbuild::check(s, "find");
        }
    }
    smallFind = bench::median(std::move(times[0]));
    largeFind = bench::median(std::move(times[1]));
}

int sizeOption(const char* text, const char* what) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end || v < 10 || v > INT_MAX) {
        std::fprintf(stderr, "bench_views: %s must be a number of at least 10\n", what);
        std::exit(2);
    }
    return static_cast<int>(v);
}

}  // namespace

int main(int argc, char** argv) {
    int small = 1000, large = 100000;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help") {
            std::printf("Usage: bench_views [--small N] [--large N]   (documents, default 1,000 and 100,000)\n");
            return 0;
        }
        if ((a == "--small" || a == "--large") && i + 1 < argc) {
            (a == "--small" ? small : large) = sizeOption(argv[++i], a.c_str());
        } else {
            std::fprintf(stderr, "bench_views: unknown argument %s\nUsage: bench_views [--small N] [--large N]\n",
                         a.c_str());
            return 2;
        }
    }
    testsupport::ZephrinHome home;
    viewbuild::check(zphInitDir(home.path().c_str()), "start");
    ZDBHANDLE smallDb = 0, largeDb = 0;
    ZCOLLHANDLE smallColl = 0, largeColl = 0;
    Figures s = measure(small, home.path(), "small.hzf", smallDb, smallColl);
    Figures l = measure(large, home.path(), "large.hzf", largeDb, largeColl);
    measureFinds(smallColl, largeColl, s.find, l.find);
    zphCollClose(smallColl);
    zphCollClose(largeColl);
    zphDbClose(smallDb);
    zphDbClose(largeDb);
    zphTerm();
    bool ok = true;
    auto bound = [&](const char* what, double ratio, double limit, bool atMost) {
        bool pass = atMost ? ratio <= limit : ratio >= limit;
        ok = ok && pass;
        std::printf("  %-58s %8.3f (bound: at most %.2f)%s\n", what, ratio, limit, pass ? "" : "  FAILED");
    };
    for (const Figures* f : {&s, &l})
        std::printf(
            "%d documents: walk %.2f us per entry; find by key %.1f us (median); open and first read %.1f ms,"
            " reopen %.2f ms; full build %.1f ms, first read after one change %.2f ms;"
            " categorized: full build %.1f ms, first read after one change %.2f ms\n",
            f->documents, f->walkPerEntry * 1e6, f->find * 1e6, f->firstOpen * 1e3, f->reopen * 1e3, f->fullBuild * 1e3,
            f->afterChange * 1e3, f->catFullBuild * 1e3, f->catAfterChange * 1e3);
    std::printf("at %d documents against %d:\n", large, small);
    // A logarithmic factor: the bound leaves room for noise.
    bound("walk per entry, large against small", l.walkPerEntry / s.walkPerEntry, 2.0, true);
    bound("find by key, large against small", l.find / s.find, 3.0, true);
    std::printf("at %d documents:\n", large);
    bound("reopen with nothing changed against the first open", l.reopen / l.firstOpen, 0.05, true);
    bound("first read after one changed document against a full build", l.afterChange / l.fullBuild, 0.05, true);
    bound("the same on the categorized view", l.catAfterChange / l.catFullBuild, 0.05, true);
    return ok ? 0 : 1;
}
