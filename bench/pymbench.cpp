#include "bench/pymbench.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "testsupport/groupwarefixture.h"

extern char** environ;

namespace pymbench {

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

}  // namespace pymbench
