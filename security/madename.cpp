/*
 * Makes time stamps for object names and formats them. nextMadeStamp reads the clock, splits it
 * through stampOf and compares the result with the last stamp handed out, which callers share
 * under a mutex.
 */
#include "security/madename.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

namespace pvosec {
namespace {

MadeStamp stampOf(std::chrono::system_clock::time_point now) {
    const auto sinceEpoch = now.time_since_epoch();
    const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count();
    // Taken from the same time point as the seconds, so the two parts belong to one moment.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    MadeStamp s;
    s.year = local.tm_year + 1900;
    s.month = local.tm_mon + 1;
    s.day = local.tm_mday;
    s.hour = local.tm_hour;
    s.minute = local.tm_min;
    s.second = local.tm_sec;
    s.millisecond = static_cast<int>(millis);
    return s;
}

}  // namespace

MadeStamp nextMadeStamp() {
    static std::mutex mutex;
    // Starts with month 0, which no real date has, so the first call returns without waiting.
    static MadeStamp last;
    // Held while sleeping too, so concurrent callers wait their turn and get different stamps.
    std::lock_guard<std::mutex> lock(mutex);
    for (;;) {
        const MadeStamp now = stampOf(std::chrono::system_clock::now());
        if (!(now == last)) {
            last = now;
            return now;
        }
        // Less than a millisecond to wait; the clock is the only thing to wait on.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

std::string madeName(const char* prefix, const MadeStamp& s) {
    char buffer[64];
    // The precision pads with zeros: month 2 becomes "02", 42 milliseconds "042".
    std::snprintf(buffer, sizeof buffer, "%s%.2u%.2u%.2u%.2u%.2u%.2u%.3u", prefix, static_cast<unsigned>(s.year % 100),
                  static_cast<unsigned>(s.month), static_cast<unsigned>(s.day), static_cast<unsigned>(s.hour),
                  static_cast<unsigned>(s.minute), static_cast<unsigned>(s.second),
                  static_cast<unsigned>(s.millisecond));
    return buffer;
}

}  // namespace pvosec
