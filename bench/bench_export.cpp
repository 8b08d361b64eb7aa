// Exporting a database of 10,000 documents with pymhost, beside xmllint's parse of the
// file it wrote: documents per second of each, and the export's peak memory.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "testsupport/groupwarefixture.h"
#include "testsupport/tempdir.h"
#include "testsupport/zephrinhome.h"

extern char** environ;

namespace {

struct Timed {
    double seconds = 0;
    long peakKiB = 0;
};

// Runs the program (found on PATH when the name has no "/") and waits for it; its wall
// time and its own peak resident size.
Timed run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + args[0]);
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(args[0] + " failed");
    Timed t;
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.peakKiB = usage.ru_maxrss;
    return t;
}

// Documents of every item type the exporter writes, each with texts of its own.
void fill(const std::string& home, int documents) {
    VkTamselSession session;
    if (session.Init(home.c_str())) throw std::runtime_error("cannot start the groupware interface");
    VkDatabase db;
    testsupport::buildDatabase(session, {"bench.hzf", "Export bench", {}, "", ""}, &db);
    std::vector<testsupport::GroupwareItem> items = testsupport::itemsOfEveryType();
    for (int i = 0; i < documents; ++i) {
        testsupport::GroupwareNote note;
        note.items = items;
        note.items.push_back({"Form", ZITEM_SUMMARY, ZTYPE_TEXT, "Order"});
        note.items.push_back({"Customer", ZITEM_SUMMARY, ZTYPE_TEXT, "Customer & Co. " + std::to_string(i % 500)});
        note.items.push_back({"Notes", 0, ZTYPE_TEXT,
                              "Order " + std::to_string(i) + " of the bench: <delivered> on time, paid in full."});
        testsupport::buildNote(db, note);
    }
    db.Close();
}

}  // namespace

int main(int argc, char** argv) {
    int documents = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (documents <= 0) {
        std::fprintf(stderr, "Usage: bench_export [DOCUMENTS]   (default 10,000)\n");
        return 2;
    }
    try {
        testsupport::ZephrinHome home("UserName=Ann Lee/Acme\n");
        fill(home.path(), documents);
        std::string file = home.path() + "/bench.xml";
        ::setenv("ZEPHRIN_HOME", home.path().c_str(), 1);
        Timed exported = run({testsupport::programPath("pymhost"), "export", "bench.hzf", "-o", file});
        Timed parsed = run({"xmllint", "--noout", file});
        long bytes = static_cast<long>(testsupport::readFile(file).size());
        double exportRate = documents / exported.seconds, parseRate = documents / parsed.seconds;
        std::printf("export of %d documents (%.1f MB): %.2f s, %.0f documents per second, peak memory %ld KiB\n",
                    documents, bytes / 1e6, exported.seconds, exportRate, exported.peakKiB);
        std::printf("xmllint --noout of that file:      %.2f s, %.0f documents per second, peak memory %ld KiB\n",
                    parsed.seconds, parseRate, parsed.peakKiB);
        std::printf("ratio %.2f of the parse speed (bound: at least 0.5)\n", exportRate / parseRate);
        return exportRate >= 0.5 * parseRate ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_export: %s\n", e.what());
        return 1;
    }
}
