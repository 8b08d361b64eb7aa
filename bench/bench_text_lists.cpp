// Building a text list entry by entry, as the import and the layer's callers do: the time
// per entry of a list of 20,000 one-byte entries (near the 65,535 bytes a list value may
// take) against that of a list of 1,000, free-standing and as an item of an open note.
// The small lists are built as many times in a row as the large one holds times more
// entries, the fastest of five rounds taken. Each is built twice: by appends alone, and
// reading every entry back right after its append; the note item a third time through the
// groupware's own calls, each append followed by the count and the entry read by index, as
// the design classes read theirs. Bound: at most 1.5x each. Run by hand.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/zephrin/zephrin.h"
#include "testsupport/groupwarefixture.h"
#include "testsupport/zephrinhome.h"
#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/vkdoc.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/cppapi/vktext.h"

namespace {

void check(VKSTATUS status, const char* what) {
    if (status == 0) return;
    std::fprintf(stderr, "bench_text_lists: %s failed with 0x%08X\n", what, unsigned(status));
    std::exit(2);
}

double seconds(const std::chrono::steady_clock::time_point& since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

const VkString& entry() {
    static const VkString x = VkString::FromGMBCS("x");
    return x;
}

// One append, and with read the entry appended read back at once.
void appendOne(VkText& list, int i, bool read) {
    check(list.Append(entry()), "append");
    if (read && list[static_cast<std::uint32_t>(i)].GetText().GetByteCount() != 1) check(1, "read back");
}

// A free-standing list of n entries, built `times` times; the seconds per entry.
double freeStanding(int n, int times, bool read) {
    auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < times; ++t) {
        VkText list;
        for (int i = 0; i < n; ++i) appendOne(list, i, read);
        if (list.GetCount() != static_cast<std::uint32_t>(n)) check(1, "count");
    }
    return seconds(start) / (static_cast<double>(n) * times);
}

// The same as an item of an open note.
double ofNote(VkDatabase& db, int n, int times, bool read) {
    double total = 0;
    for (int t = 0; t < times; ++t) {
        VkDocument doc;
        check(db.CreateDocument(&doc), "create a document");
        VkText list;
        check(doc.CreateItem(VkString::FromGMBCS("Names"), &list, 0, VkNoteBody::kAppend), "create the item");
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) appendOne(list, i, read);
        total += seconds(start);
        if (list.GetCount() != static_cast<std::uint32_t>(n)) check(1, "item count");
        list = VkText();
        doc.Close();
    }
    return total / (static_cast<double>(n) * times);
}

// The same through the groupware's calls: append, then the count and the entry by index.
double ofNoteCalls(VkDatabase& db, int n, int times) {
    double total = 0;
    for (int t = 0; t < times; ++t) {
        ZNOTEHANDLE note = 0;
        check(zphNoteCreate(db.GetDatabaseHandle(), &note), "create a note");
        const char empty[2] = {0, 0};
        check(zphItemAppend(note, 0, "Calls", 5, ZTYPE_TEXT_LIST, empty, 2), "append the item");
        ZBLOCKID item{};
        check(zphItemInfo(note, "Calls", 5, &item, nullptr, nullptr, nullptr), "find the item");
        char buf[8];
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) {
            check(zphItemAppendListEntry(note, item, "x", 1, nullptr, nullptr), "append an entry");
            if (zphItemGetTextListCount(note, "Calls") != i + 1 ||
                zphItemGetTextListEntry(note, "Calls", static_cast<uint16_t>(i), buf, sizeof buf) != 1)
                check(1, "read back by index");
        }
        total += seconds(start);
        zphNoteClose(note);
    }
    return total / (static_cast<double>(n) * times);
}

bool report(const char* what, double small, double large, int smallN, int largeN) {
    const double ratio = large / small;
    const bool ok = ratio <= 1.5;
    std::printf("%s: %d entries %.3f us each, %d entries %.3f us each\n", what, smallN, 1e6 * small, largeN,
                1e6 * large);
    std::printf("%-58s %6.2fx  (at most 1.5x) %s\n", (std::string("time per entry, large / small, ") + what).c_str(),
                ratio, ok ? "ok" : "EXCEEDED");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        std::fputs(
            "usage: bench_text_lists\nBuilds text lists of 1,000 and 20,000 one-byte entries, free-standing"
            " and as a note item,\nby appends alone and reading each entry back after its append (the note item"
            " also\nthrough the groupware's calls), and compares the time per entry (at most 1.5x).\n",
            std::strcmp(argv[1], "--help") == 0 ? stdout : stderr);
        return std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
    }
    const int small = 1000, large = 20000, times = large / small;
    testsupport::ZephrinHome home;
    VkTamselSession session;
    check(session.Init(home.path().c_str()), "start the layer");
    VkDatabase db;
    testsupport::buildDatabase(session, {"lists.hzf", "Lists", {}, "", ""}, &db);
    double best[10] = {1e9, 1e9, 1e9, 1e9, 1e9, 1e9, 1e9, 1e9, 1e9, 1e9};
    for (int round = 0; round < 5; ++round) {
        for (int read = 0; read < 2; ++read) {
            double* b = best + 4 * read;
            b[0] = std::min(b[0], freeStanding(small, times, read != 0));
            b[1] = std::min(b[1], freeStanding(large, 1, read != 0));
            b[2] = std::min(b[2], ofNote(db, small, times, read != 0));
            b[3] = std::min(b[3], ofNote(db, large, 1, read != 0));
        }
        best[8] = std::min(best[8], ofNoteCalls(db, small, times));
        best[9] = std::min(best[9], ofNoteCalls(db, large, 1));
    }
    bool ok = report("free-standing", best[0], best[1], small, large);
    ok &= report("note item", best[2], best[3], small, large);
    ok &= report("free-standing, append then read", best[4], best[5], small, large);
    ok &= report("note item, append then read", best[6], best[7], small, large);
    ok &= report("note item, groupware calls", best[8], best[9], small, large);
    db.Close();
    session.Term(false);
    return ok ? 0 : 1;
}
