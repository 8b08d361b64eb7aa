/*
 * Reads the document count, builds a database of that many notes, and times a program as a child
 * process. Call fill() before a run() that needs the new home: it sets ZEPHRIN_HOME in this
 * process, and the child inherits it through environ. fill() and run() throw on failure, while a
 * bad argument ends the process.
 */
#include "bench/pymbench.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "testsupport/groupwarefixture.h"

extern char** environ;

namespace pymbench {

int documentsArgument(int argc, char** argv, const char* program) {
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("Usage: %s [DOCUMENTS]   (default 10,000)\n", program);
        std::exit(0);
    }
    if (argc <= 1) return 10000;
    char* end = nullptr;
    long documents = std::strtol(argv[1], &end, 10);
    // The end pointer catches text without digits and trailing characters: "12x" stops at the x
    // and is refused.
    if (argc > 2 || end == argv[1] || *end || documents <= 0 || documents > INT_MAX) {
        std::fprintf(stderr, "%s: DOCUMENTS must be one positive number\nUsage: %s [DOCUMENTS]   (default 10,000)\n",
                     program, program);
        std::exit(2);
    }
    return static_cast<int>(documents);
}

Timed run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // These pointers borrow the strings of args, which must stay unchanged until the spawn.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + args[0]);
    int status = 0;
    struct rusage usage {};
    // wait4 reports this child's usage, so an earlier, larger child cannot raise the peak. Death
    // by a signal also counts as failure.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(args[0] + " failed");
    Timed t;
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.peakKiB = usage.ru_maxrss;
    return t;
}

std::string fill(const std::string& home, int documents) {
    VkTamselSession session;
    if (session.Init(home.c_str())) throw std::runtime_error("cannot start the groupware interface");
    VkDatabase db;
    testsupport::buildDatabase(session, {"bench.hzf", "Export bench", {}, "", ""}, &db);
    std::vector<testsupport::GroupwareItem> items = testsupport::itemsOfEveryType();
    for (int i = 0; i < documents; ++i) {
        testsupport::GroupwareNote note;
        note.items = items;
        note.items.push_back({"Form", ZITEM_SUMMARY, ZTYPE_TEXT, "Order"});
        // Customer names repeat every 500 documents: 0 and 500 share one. The & and the
        // <delivered> below need escaping in XML.
        note.items.push_back({"Customer", ZITEM_SUMMARY, ZTYPE_TEXT, "Customer & Co. " + std::to_string(i % 500)});
        note.items.push_back({"Notes", 0, ZTYPE_TEXT,
                              "Order " + std::to_string(i) + " of the bench: <delivered> on time, paid in full."});
        testsupport::buildNote(db, note);
    }
    db.Close();
    ::setenv("ZEPHRIN_HOME", home.c_str(), 1);
    return home + "/bench.xml";
}

}  // namespace pymbench
