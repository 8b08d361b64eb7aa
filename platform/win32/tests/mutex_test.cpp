/*
 * Exercises named mutexes between holders, between threads, and in how names become lock files.
 * Most tests use real lock files in the user's private folder, so the folder must be usable for
 * them to pass.
 */
#include "platform/win32/mutex.h"

#include <atomic>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "testsupport/lockholder.h"

using pvo::win32::NamedMutex;
using namespace std::chrono_literals;

namespace {
// Lock files are shared by all processes of the user, so the process id keeps parallel runs apart.
std::string uniqueName(const char* base) { return std::string(base) + "-" + std::to_string(::getpid()); }
}  // namespace

TEST(NamedMutex, AnotherProcessHoldingItMakesTheWaitTimeOut) {
    const std::string name = uniqueName("MutexTestHeld");
    NamedMutex mutex(name);
    ASSERT_TRUE(mutex.valid());
    {
        testsupport::LockHolder holder(name);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(mutex.lock(150ms), NamedMutex::Wait::Timeout);
        // The last sleep of the polling loop is cut to the deadline, so a timeout never comes
        // early.
        EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    }
    EXPECT_EQ(mutex.lock(1000ms), NamedMutex::Wait::Acquired);
    EXPECT_TRUE(mutex.unlock());
    // The first unlock cleared held_, so this one returns before touching either lock.
    EXPECT_FALSE(mutex.unlock());
}

TEST(NamedMutex, ThreadsOfOneProcessTakeTurns) {
    const std::string name = uniqueName("MutexTestThreads");
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Each thread has its own handle, but handles of one name share a process-local mutex.
            NamedMutex mutex(name);
            for (int i = 0; i < 50; ++i) {
                ASSERT_EQ(mutex.lock(5000ms), NamedMutex::Wait::Acquired);
                // fetch_add gives the count before adding, so nonzero means another thread is
                // inside.
                if (inside.fetch_add(1) != 0) overlap = true;
                inside.fetch_sub(1);
                mutex.unlock();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_FALSE(overlap);
}

TEST(NamedMutex, AnyNameStaysInsideThePrivateFolder) {
    // The first name becomes "%2E.%2F..%2Fetc%2Fevil.lock": a leading dot and every slash are
    // escaped.
    for (const char* name : {"../../etc/evil", "a/b", "Cache Name", ".hidden"}) {
        SCOPED_TRACE(name);
        std::string path = NamedMutex::lockFilePath(name);
        std::string folder = path.substr(0, path.rfind('/'));
        EXPECT_EQ(NamedMutex::lockFilePath("x").substr(0, folder.size() + 1), folder + "/");
        EXPECT_EQ(path.find("/../"), std::string::npos);
        EXPECT_NE(path.substr(folder.size() + 1, 1), ".");
        NamedMutex mutex(name);
        ASSERT_TRUE(mutex.valid());
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

TEST(NamedMutex, AnEmptyNameGivesNoMutex) {
    NamedMutex mutex("");
    EXPECT_FALSE(mutex.valid());
    // Fails at once, before the null process-local mutex is reached.
    EXPECT_EQ(mutex.lock(10ms), NamedMutex::Wait::Failed);
}
