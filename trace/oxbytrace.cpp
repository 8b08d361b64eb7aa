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
// Returns the log's folder (empty for the current folder); `refused` is set when the
// logs folder is a link, which would let whoever planted it choose where the log goes.
std::string logFolder(bool& refused) {
    refused = false;
    const char* root = std::getenv("PVOROOT");
    if (root == nullptr || std::strlen(root) < 2) return {};
    std::string folder = root;
    if (folder.back() != '/') folder += '/';
    folder += "logs";
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) refused = true;
        else if (!S_ISDIR(st.st_mode)) return {};
    }
    return folder;
}

// Opens the log only as a regular file of this user with no other name, reached through no
// link, and never waits: a FIFO, a device, a hard link or a planted link there would make every
// program hang or write where someone else chose. -1 when refused or not possible.
int openLog(const std::string& folder) {
    int dir = AT_FDCWD;
    if (!folder.empty()) {
        ::mkdir(folder.c_str(), 0750);  // a failure shows when the folder is opened
        dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir < 0) return -1;
    }
    int fd =
        ::openat(dir, kLogName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0640);
    if (dir != AT_FDCWD) ::close(dir);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        ::close(fd);
        return -1;
    }
    return fd;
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
    std::string folder;
    bool refused = false;
    int fd = -1;
    std::once_flag opened;

    TraceState() {
        if (const char* text = std::getenv("PVO_TRACE_LEVEL")) level = parseLevel(text);
        folder = logFolder(refused);
    }
    ~TraceState() {
        if (fd >= 0) ::close(fd);
    }

    // The log is made with its first line, so a run that writes nothing leaves no file.
    int logFd() {
        std::call_once(opened, [this] {
            if (!refused) fd = openLog(folder);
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
