// Opens a view's collection in a process of its own and prints its entries in outline
// order, one line each: note ID (hex), indent, entry number, then the summary texts.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testsupport/viewbuild.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s HOME DATABASE VIEW-NOTE-ID\n", argv[0]);
        return 2;
    }
    if (zphInitDir(argv[1]) != 0) return 1;
    ZDBHANDLE db = 0;
    ZCOLLHANDLE coll = 0;
    std::uint32_t view = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 0));
    // The index of a view opened before in another process counts as built.
    if (zphDbOpen(argv[2], &db) != 0 || zphCollOpen(db, db, view, ZCOLL_OPEN_NOCREATE, 0, &coll) != 0) {
        std::fprintf(stderr, "cannot open the collection\n");
        zphTerm();
        return 1;
    }
    for (const viewbuild::Row& r :
         viewbuild::readAll(coll, ZREAD_NOTEID | ZREAD_INDENT | ZREAD_POSITION | ZREAD_SUMMARY)) {
        std::printf("%08X %u %s", r.id, r.indent, r.number().c_str());
        for (const auto& [name, value] : r.summary)
            std::printf(" %s=%s", name.c_str(), value.type == 0x0500 ? value.data.c_str() : "?");
        std::printf("\n");
    }
    zphCollClose(coll);
    zphDbClose(db);
    zphTerm();
    return 0;
}
