/*
 * Keeps one log file and one threshold for the whole process behind a mutex, and appends
 * timestamped lines to the file. Opening a file sets that state; formatted messages are first
 * built into a string and then go through the same level check and write as plain ones. Each line
 * is flushed at once, so it has left the process's buffer if the host crashes later.
 */
#include "officemacro/log.h"

#include "officemacro/ombrey.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace ombrey {
namespace {

struct LogState {
    std::mutex mutex;
    int level = 0;
    std::FILE* file = nullptr;
    ~LogState() {
        if (file) std::fclose(file);
    }
};

LogState& state() {
    static LogState s;
    return s;
}

char letterFor(int level) {
    switch (level) {
        case 1: return 'E';
        case 2: return 'T';
        case 3: return 'D';
        default: return ' ';
    }
}

}  // namespace

bool startLogging(const char* path, int level) {
    LogState& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.level = level;
        if (s.file) std::fclose(s.file);
        s.file = path ? std::fopen(path, "ae") : nullptr;
        if (!s.file) return false;
    }
    // Sent after the lock is released, because logMessage takes the same non-recursive mutex.
    // Using the threshold as the message level lets the line pass: with level 2, 2 > 2 is false.
    logMessage(level, "ombrey.dll logging started");
    return true;
}

void logMessage(int level, const std::string& text) {
    if (level > 3) level = 3;
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.file || level > s.level) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%m/%d/%Y %H:%M:%S", &local);
    std::fprintf(s.file, "[%s] %c %s\n", stamp, letterFor(level), text.c_str());
    std::fflush(s.file);
}

void logFormat(int level, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    // Measuring uses up an argument list, so the first pass gets a copy and the second the
    // original.
    std::va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    logMessage(level, text);
}

}  // namespace ombrey

extern "C" int StartLogging(const char* logFile, int level) { return ombrey::startLogging(logFile, level) ? 0 : -1; }
