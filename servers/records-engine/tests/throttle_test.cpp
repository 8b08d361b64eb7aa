// The login throttle by itself, with delays short enough to run many tries.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "servers/records-engine/throttle.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Tries of one name side by side are answered one after another, each after its own delay: eight
// at once take as long as eight in a row, while another name is not held up by them. Only lower
// bounds are timed: a busy machine makes waits longer, never shorter, so each check compares
// with what the wrong behaviour would take at the least.
TEST(LoginThrottle, TriesOfOneNameAtOnceWaitTheirTurn) {
    engine::LoginThrottle throttle(100, milliseconds(10), milliseconds(400));
    const auto start = Clock::now();
    std::vector<std::thread> tries;
    std::atomic<int> joeAnswered{0};
    for (int i = 0; i < 8; ++i)
        tries.emplace_back([&] {
            throttle.take("joe").failed();
            ++joeAnswered;
        });
    std::this_thread::sleep_for(milliseconds(5));
    throttle.take("ann").failed();
    // Held up behind them, "ann" would be answered after all eight.
    EXPECT_LT(joeAnswered.load(), 8);
    for (std::thread& t : tries) t.join();
    // 10 + 20 + 40 + 80 + 160 + 320 + 400 + 400 ms, one after another.
    EXPECT_GE(Clock::now() - start, milliseconds(1430));
    // The ninth failure would wait the most; a pass starts the name afresh.
    EXPECT_EQ(throttle.delay(9), milliseconds(400));
    throttle.take("joe").passed();
    const auto fresh = Clock::now();
    throttle.take("joe").failed();
    EXPECT_LT(Clock::now() - fresh, milliseconds(400));
}

// When the table is full, the names that failed longest ago go: failing many other names does
// not make a name's next try cheap again.
TEST(LoginThrottle, AFullTableKeepsTheLatestNames) {
    engine::LoginThrottle throttle(4, milliseconds(1), milliseconds(1000));
    auto failing = [&](const std::string& name) {
        const auto start = Clock::now();
        throttle.take(name).failed();
        return Clock::now() - start;
    };
    for (int i = 0; i < 6; ++i) failing("joe");
    for (const char* name : {"a", "b", "c"}) failing(name);
    EXPECT_GE(failing("joe"), milliseconds(60));  // its seventh failure: 64 ms; the latest again
    failing("d");                                 // full: "a" goes, the one that failed longest ago
    EXPECT_EQ(throttle.remembered(), 4u);
    EXPECT_GE(failing("joe"), milliseconds(120));  // its eighth: 128 ms
    for (const char* name : {"e", "f", "g", "h"}) failing(name);
    EXPECT_LT(failing("joe"), milliseconds(256));  // four names failed since: forgotten (else its ninth: 256 ms)
}

// A stop answers every try at once, those waiting their turn included.
TEST(LoginThrottle, AnEndAnswersEveryTryAtOnce) {
    engine::LoginThrottle throttle(10, milliseconds(5000), milliseconds(5000));
    std::vector<std::thread> tries;
    std::atomic<int> answered{0};
    for (int i = 0; i < 4; ++i)
        tries.emplace_back([&] {
            throttle.take("joe").failed();
            ++answered;
        });
    std::this_thread::sleep_for(milliseconds(50));
    const auto start = Clock::now();
    throttle.end();
    for (std::thread& t : tries) t.join();
    EXPECT_EQ(answered, 4);
    EXPECT_LT(Clock::now() - start, milliseconds(1000));
}

// The tries a stop lets through while one holds the turn: the holder passing drops the name's
// entry, and the others, failing or passing after it, must not touch what is gone.
TEST(LoginThrottle, TriesLetThroughByAStopOutliveTheTurnsEntry) {
    for (bool othersFail : {true, false}) {
        engine::LoginThrottle throttle(10, milliseconds(5000), milliseconds(5000));
        std::optional<engine::LoginThrottle::Turn> holder(throttle.take("joe"));
        std::atomic<int> through{0};
        std::vector<std::thread> tries;
        for (int i = 0; i < 8; ++i)
            tries.emplace_back([&] {
                engine::LoginThrottle::Turn turn = throttle.take("joe");
                ++through;
                while (through < 9) std::this_thread::yield();  // until the holder is gone
                if (othersFail) turn.failed();
                else turn.passed();
            });
        throttle.end();
        while (through < 8) std::this_thread::yield();
        holder->passed();
        holder.reset();
        ++through;
        for (std::thread& t : tries) t.join();
        EXPECT_EQ(throttle.remembered(), 0u);
    }
}

}  // namespace
