/*
 * Checks which entry a full cache drops, how subkeys match, what an unusable cache answers, and
 * how the cache behaves when its lock is held elsewhere or threads compete. The caches that hold
 * entries have the process id in their names, which keeps parallel runs apart. Expected messages
 * are caught with DebugCapture, and LockHolder occupies a lock by name.
 */
#include "repository/oxbycache.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/win32/debugout.h"
#include "testsupport/lockholder.h"

using kintrel::Oxbycache;
using namespace std::chrono_literals;

namespace {
// Two calls with the same base give the same name within one process, so each test passes a base
// of its own.
std::string uniqueName(const char* base) { return std::string(base) + "-" + std::to_string(::getpid()); }
}  // namespace

TEST(Oxbycache, FullCacheDropsTheOldestAndFindsTheNewestFirst) {
    Oxbycache<std::string> cache(uniqueName("CacheTestEvict").c_str(), 3);
    for (const char* k : {"A", "B", "C", "D"}) ASSERT_EQ(cache.Add(std::string("v") + k, k, "s"), 0);
    EXPECT_FALSE(cache.Get("A", nullptr));
    EXPECT_EQ(cache.Get("D", "s").value(), "vD");
    EXPECT_EQ(cache.Get("B", "s").value(), "vB");

    // The cache holds B, C and D here. A second B under another subkey is a new entry, not a
    // replacement, so the oldest one goes. The Get of B just before did not save it: age counts
    // from the Add, not from the last use.
    cache.Add("newer", "B", "t");
    EXPECT_EQ(cache.Get("B", nullptr).value(), "newer");  // any subkey: the newest entry
    EXPECT_EQ(cache.Get("B", "s"), std::nullopt);         // the older B was the oldest entry and went out
    EXPECT_EQ(cache.Reset(), 0);
    EXPECT_FALSE(cache.Get("D", nullptr));
}

// A null subkey means different things on the two calls: Add stores it as "", while Get takes it
// to match any subkey.
TEST(Oxbycache, NullSubkeyIsStoredAsEmptyText) {
    Oxbycache<int> cache(uniqueName("CacheTestSubkey").c_str(), 20);
    ASSERT_EQ(cache.Add(5, "KEY", nullptr), 0);
    EXPECT_EQ(cache.Get("KEY", "").value(), 5);
    EXPECT_EQ(cache.Get("KEY", nullptr).value(), 5);
    EXPECT_FALSE(cache.Get("KEY", "other"));
    EXPECT_FALSE(cache.Get("key", nullptr));  // keys compare case-sensitively
    EXPECT_EQ(cache.Add(6, nullptr, "x"), -1);
}

TEST(Oxbycache, UnusableCachesHoldNothing) {
    struct Case {
        const char* name;
        int capacity;
        const char* message;
    };
    for (const Case& c : {Case{"CacheTestZero", 0, "ERROR [Oxbycache]: maxNum less than 1\n"},
                          Case{"", 3, "ERROR [Oxbycache]: null cache name\n"},
                          Case{nullptr, 3, "ERROR [Oxbycache]: null cache name\n"}}) {
        SCOPED_TRACE(c.message);
        // Has to exist before the cache does, because the message comes from the constructor.
        pvo::win32::DebugCapture debug;
        Oxbycache<int> cache(c.name, c.capacity);
        EXPECT_TRUE(debug.contains(c.message));
        EXPECT_FALSE(cache.usable());
        EXPECT_EQ(cache.Add(1, "k", nullptr), -1);
        EXPECT_FALSE(cache.Get("k", nullptr));
        EXPECT_EQ(cache.Reset(), -1);
    }
}

TEST(Oxbycache, AnotherProcessHoldingTheLockPastTheWaitGivesNothing) {
    const std::string name = uniqueName("CacheTestHeld");
    Oxbycache<int> cache(name.c_str(), 3, 100ms);
    // Added before the lock is taken, so the last Get can show that the refused Add and Reset
    // changed nothing: the value is still 1, neither 2 nor gone. The 100 ms wait keeps the three
    // refused calls short.
    ASSERT_EQ(cache.Add(1, "k", nullptr), 0);
    {
        testsupport::LockHolder holder(kintrel::cacheLockName(name));
        pvo::win32::DebugCapture debug;
        EXPECT_FALSE(cache.Get("k", nullptr));
        EXPECT_EQ(cache.Add(2, "k", nullptr), -1);
        EXPECT_EQ(cache.Reset(), -1);
        EXPECT_TRUE(debug.contains("ERROR [OxbycacheGet]: cannot get mutex handle\n"));
        EXPECT_TRUE(debug.contains("ERROR [OxbycacheAdd]: cannot get mutex handle\n"));
        EXPECT_TRUE(debug.contains("ERROR [OxbycacheReset]: cannot get mutex handle\n"));
    }
    EXPECT_EQ(cache.Get("k", nullptr).value(), 1);
}

// Each installation has its own lock: a process of another installation (or one that knows only
// the cache's name) holding its lock costs this one nothing.
TEST(Oxbycache, AnotherInstallationHoldingItsLockDoesNotDelay) {
    const std::string name = uniqueName("CacheTestOther");
    Oxbycache<int> cache(name.c_str(), 3, 2000ms);
    ASSERT_EQ(cache.Add(1, "k", nullptr), 0);
    const std::string own = kintrel::cacheLockName(name);
    std::string other;
    {
        const char* was = std::getenv("PVOROOT");
        // Copied because setenv may invalidate the text that getenv returned. After that, was only
        // tells whether the variable existed, so that one that was not set is unset again rather
        // than left empty.
        const std::string saved = was ? was : "";
        ::setenv("PVOROOT", "/nonexistent-installation", 1);
        other = kintrel::cacheLockName(name);
        if (was) ::setenv("PVOROOT", saved.c_str(), 1);
        else ::unsetenv("PVOROOT");
    }
    EXPECT_NE(own, other);
    EXPECT_EQ(own, kintrel::cacheLockName(name));  // one installation, one name
    for (const std::string& held : {name, other}) {
        SCOPED_TRACE(held);
        testsupport::LockHolder holder(held);
        pvo::win32::DebugCapture debug;
        EXPECT_TRUE(cache.Get("k", nullptr));
        EXPECT_EQ(cache.Add(2, "k", nullptr), 0);
        EXPECT_FALSE(debug.contains("cannot get mutex handle"));
    }
}

// Values come out as copies taken under the lock, so readers never see a value being freed.
TEST(Oxbycache, ReadersGetWholeCopiesWhileOthersEvictAndReset) {
    Oxbycache<std::string> cache(uniqueName("CacheTestRace").c_str(), 2);
    std::atomic<bool> stop{false}, torn{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            // Each value is 64 times one letter, so a damaged copy shows as a wrong length or a
            // second letter. An empty Get after a Reset is normal and not counted.
            cache.Add(std::string(64, static_cast<char>('a' + i % 26)), "k", nullptr);
            if (i % 7 == 0) cache.Reset();
        }
        stop = true;
    });
    while (!stop)
        if (auto v = cache.Get("k", nullptr))
            if (v->size() != 64 || v->find_first_not_of(v->front()) != std::string::npos) torn = true;
    writer.join();
    EXPECT_FALSE(torn);
}
