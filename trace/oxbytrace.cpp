#include "trace/oxbytrace.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

const char* const kLogName = "pvotrace.log";

// Decimal conversion as the C library's atoi reads it: blanks, a sign, digits;
// stops at the first other character; no digits gives 0. Clamped, not undefined, on overflow.
int parseLevel(const char* text) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (end == text) return 0;
    if (value > 2147483647L) return 2147483647;
    if (value < -2147483647L - 1) return -2147483647 - 1;
    return static_cast<int>(value);
}

// The path is not bounded: a root of any length that the file system accepts
// gives its own logs folder; one it refuses leaves the process without a log.
std::string logPath() {
    const char* root = std::getenv("PVOROOT");
    if (root == nullptr || std::strlen(root) < 2) return kLogName;
    std::string folder = root;
    if (folder.back() != '/') folder += '/';
    folder += "logs";
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        ::mkdir(folder.c_str(), 0750);  // a failure shows when the file is opened
    } else if (!S_ISDIR(st.st_mode)) {
        return kLogName;
    }
    return folder + '/' + kLogName;
}

struct TraceState {
    int level = 0;
    std::string path;
    FILE* stream = nullptr;

    TraceState() {
        if (const char* text = std::getenv("PVO_TRACE_LEVEL")) level = parseLevel(text);
        path = logPath();
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
        if (fd >= 0) {
            stream = ::fdopen(fd, "a");
            if (stream == nullptr) ::close(fd);
        }
        if (stream != nullptr && level > 0) std::fprintf(stream, "\nPVO_TRACE_LEVEL = %d\n", level);
    }
    ~TraceState() {
        if (stream != nullptr) std::fclose(stream);
    }
    TraceState(const TraceState&) = delete;
    TraceState& operator=(const TraceState&) = delete;
};

// Function-local so that a call from another library's start-up still finds it set up.
TraceState& state() {
    static TraceState s;
    return s;
}

// Set up when the library is loaded, so the file exists even if nothing is ever written.
__attribute__((constructor)) void initTrace() { state(); }

const char* label(int level) {
    switch (level) {
        case 1: return "[!ERR!]";
        case 2: return "[.INF.]";
        default: return "[.ALL.]";
    }
}

std::string timeStamp() {
    struct timeval now {};
    ::gettimeofday(&now, nullptr);
    struct tm local {};
    ::localtime_r(&now.tv_sec, &local);
    char buf[64];
    if (std::getenv("PVO_TRACE_MS") != nullptr) {
        std::snprintf(buf, sizeof buf, "[%u-%02u-%02u %02u:%02u:%02u.%03u]", unsigned(local.tm_year + 1900),
                      unsigned(local.tm_mon + 1), unsigned(local.tm_mday), unsigned(local.tm_hour),
                      unsigned(local.tm_min), unsigned(local.tm_sec), unsigned(now.tv_usec / 1000));
    } else {
        std::snprintf(buf, sizeof buf, "[%u-%02u-%02u %02u:%02u:%02u]", unsigned(local.tm_year + 1900),
                      unsigned(local.tm_mon + 1), unsigned(local.tm_mday), unsigned(local.tm_hour),
                      unsigned(local.tm_min), unsigned(local.tm_sec));
    }
    return buf;
}

}  // namespace

extern "C" int OxbyOutputTrace(int level, const char* module, const char* function, const char* format, ...) {
    if (module == nullptr || function == nullptr || format == nullptr || level < 0 || level > 3) return 1;
    TraceState& s = state();
    if (level > s.level) return 0;
    if (s.stream == nullptr) return 0;

    std::string head = timeStamp();
    head += ' ';
    head += label(level);
    head += ' ';
    head += module;
    head += ": ";
    head += function;
    head += "(), ";
    std::fputs(head.c_str(), s.stream);
    std::fflush(s.stream);

    va_list args;
    va_start(args, format);
    std::vfprintf(s.stream, format, args);
    va_end(args);
    std::fflush(s.stream);

    std::fputc('\n', s.stream);
    std::fflush(s.stream);
    return 0;
}
