#include "trace/oxbytrace.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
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
// Returns the log's path and the folder to make before opening it (empty when
// the log goes to the current folder).
std::string logPath(std::string& folderToMake) {
    folderToMake.clear();
    const char* root = std::getenv("PVOROOT");
    if (root == nullptr || std::strlen(root) < 2) return kLogName;
    std::string folder = root;
    if (folder.back() != '/') folder += '/';
    folder += "logs";
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return kLogName;
    folderToMake = folder;
    return folder + '/' + kLogName;
}

// Writes all of text with as few calls as the kernel allows: with O_APPEND one
// call puts a whole line at the end, so lines of processes sharing the log never mix.
void writeWhole(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

struct TraceState {
    int level = 0;
    std::string path;
    std::string folder;
    int fd = -1;
    std::once_flag opened;

    TraceState() {
        if (const char* text = std::getenv("PVO_TRACE_LEVEL")) level = parseLevel(text);
        path = logPath(folder);
    }
    ~TraceState() {
        if (fd >= 0) ::close(fd);
    }

    // The log is made with its first line, so a run that writes nothing leaves no file.
    // A link at the log's path is refused (O_NOFOLLOW): whoever could plant one would
    // otherwise choose which file every program of the installation appends to.
    int logFd() {
        std::call_once(opened, [this] {
            if (!folder.empty()) ::mkdir(folder.c_str(), 0750);  // a failure shows when the file is opened
            fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0640);
            if (fd >= 0 && level > 0) writeWhole(fd, "\nPVO_TRACE_LEVEL = " + std::to_string(level) + "\n");
        });
        return fd;
    }
    TraceState(const TraceState&) = delete;
    TraceState& operator=(const TraceState&) = delete;
};

// Function-local so that a call from another library's start-up still finds it set up.
TraceState& state() {
    static TraceState s;
    return s;
}

// Level and place are read when the library is loaded, so later changes to the
// environment do not move the log.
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
    const int fd = s.logFd();
    if (fd < 0) return 0;

    // The whole line is formatted first and written with one call.
    std::string line = timeStamp();
    line += ' ';
    line += label(level);
    line += ' ';
    line += module;
    line += ": ";
    line += function;
    line += "(), ";

    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, args);
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
        line.append(small, static_cast<std::size_t>(n));
    } else if (n > 0) {
        std::size_t at = line.size();
        line.resize(at + static_cast<std::size_t>(n) + 1);
        std::vsnprintf(&line[at], static_cast<std::size_t>(n) + 1, format, again);
        line.resize(at + static_cast<std::size_t>(n));
    }
    va_end(again);
    va_end(args);

    line += '\n';
    writeWhole(fd, line);
    return 0;
}
